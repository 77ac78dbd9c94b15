// Skin loader: "desktop.skin" grammar, picture table and the three faces; the
// module folder and file names come from the back-end (editor/os_files.h).
#include "editor/skin.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "editor/os_files.h"
#include "engine/formatters.h"

// RESOURCE_PATH bounds the skin folder; SKIN_FILE_PATH holds such a folder plus "/desktop.skin"
// (at most 699 + 14 bytes), so that snprintf never cuts the name; FILE_PATH holds picture and face
// paths.
enum { RESOURCE_PATH = 700, SKIN_FILE_PATH = 760, FILE_PATH = 1024 };

// Skins made and not yet freed, in this module.
static std::atomic<int> live_skins{0};

// The unload destructor reads this count to decide whether the shared faces may go.
int skin_live_count(void) { return live_skins.load(); }

// Indexed by style: load_face opens FACE_FILES[style] for each of the FONT_COUNT styles.
static const char *const FACE_FILES[FONT_COUNT] = {"TitilliumWeb-Regular.ttf", "TitilliumWeb-SemiBold.ttf",
                                                   "TitilliumWeb-Bold.ttf"};

// --- attributes ------------------------------------------------------------------

const char *skin_attr(char *const *fields, int count, const char *key) {
  // fields[0] is the line's keyword, so the search starts at 1. A field matches only when the key
  // is followed directly by '=', so key "w" takes "w=40" but not "width=40". With duplicates, the
  // first one wins.
  size_t n = std::strlen(key);
  for (int i = 1; i < count; ++i)
    if (std::strncmp(fields[i], key, n) == 0 && fields[i][n] == '=') return fields[i] + n + 1;
  // Empty string rather than null, so callers can test [0] or strcmp the result without a check.
  return "";
}

static int read_int(const char *text) {
  long v = parse_integer(text, nullptr);
  // Saturates instead of wrapping: on a platform with a 64-bit long, "3000000000" becomes INT_MAX.
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

// --- pictures -----------------------------------------------------------------------

// A path that does not fit names no file: its entry never decodes.
static Picture *acquire_picture(const char *folder, const char *name, int resolution) {
  char path[FILE_PATH];
  if (!picture_file(path, sizeof path, folder, name, resolution)) path[0] = '\0';
  return picture_acquire(path, resolution);
}

int skin_image_index(Skin *skin, const char *folder, const char *name) {
  // -1 stands for "no image"; skin_picture turns it into a null picture, which draws nothing.
  if (!name || !name[0]) return -1;
  for (int i = 0; i < skin->image_count; ++i)
    if (std::strcmp(skin->image_names[i], name) == 0) return i;
  if (skin->image_count >= SKIN_MAX_IMAGES) return -1;
  // The name is copied because `name` points into the line buffer, which the next fgets
  // overwrites.
  char *copy = strdup(name);
  if (!copy) return -1;
  int index = skin->image_count++;
  skin->image_names[index] = copy;
  // Both resolutions are acquired here, once per distinct name; skin_picture chooses between them
  // at draw time.
  skin->images[index] = acquire_picture(folder, name, 1);
  skin->images_high[index] = acquire_picture(folder, name, 2);
  return index;
}

Picture *skin_picture(const Skin *skin, int index, int resolution) {
  // Covers -1 and any stale index: these give null, not an out-of-range read.
  if (index < 0 || index >= skin->image_count) return nullptr;
  Picture *one = skin->images[index], *high = skin->images_high[index];
  int w, h, w2, h2;
  // A double-resolution file of any other size is not drawn.
  if (resolution > 1 && one && high && picture_size(high, &w2, &h2) && picture_size(one, &w, &h) &&
      (int64_t)w2 == 2 * (int64_t)w && (int64_t)h2 == 2 * (int64_t)h)
    return high;
  return one;
}

// --- faces ---------------------------------------------------------------------------

// Faces shared by every skin of the module, one per face file, kept until
// skin_release_faces so views opened and closed again find their glyphs
// rendered. Each skin holds references of its own.
struct shared_face {
  shared_face *next;
  char *path;
  TextFace *face;  // the table's reference
};
// Guards the list: skins may be loaded and the table released from different threads.
static std::mutex faces_lock;
static shared_face *faces;

// Drops only the table's references; a skin still alive keeps the face through its own reference
// until skin_free.
void skin_release_faces(void) {
  std::lock_guard<std::mutex> g(faces_lock);
  while (shared_face *f = faces) {
    faces = f->next;
    text_face_release(f->face);
    std::free(f->path);
    std::free(f);
  }
}

#if !defined(_WIN32)
// The faces go with the module or UI library when it is unloaded (an LV2 UI
// library is unloaded with no call into it at all). Skins still alive (a
// host that never released a view, or exit with a view open) keep theirs.
__attribute__((destructor)) static void release_faces_at_unload(void) {
  // With a skin still alive the list is left in place, so that skin's faces stay valid.
  if (skin_live_count() == 0) skin_release_faces();
}
#endif

static void load_face(Skin *skin, const char *folder, int style) {
  // Set before any failure: a face that cannot be opened leaves fonts[style] null (the skin is
  // calloc'd) and a neutral scale of 1.0.
  skin->font_scale[style] = 1.0;
  char path[FILE_PATH];
  std::snprintf(path, sizeof path, "%s/%s", folder, FACE_FILES[style]);
  std::lock_guard<std::mutex> g(faces_lock);
  shared_face *shared = faces;
  while (shared && std::strcmp(shared->path, path) != 0) shared = shared->next;
  if (!shared) {
    shared = (shared_face *)std::calloc(1, sizeof *shared);
    // On any failed step the half-built entry is freed, and the skin goes without this style.
    if (!shared || !(shared->path = strdup(path)) || !(shared->face = text_face_open(path))) {
      if (shared) std::free(shared->path);
      std::free(shared);
      return;
    }
    shared->next = faces;
    faces = shared;
  }
  // The skin's own reference, released in skin_free; the table keeps its own reference in
  // addition.
  text_face_retain(shared->face);
  skin->fonts[style] = shared->face;
  skin->font_scale[style] = text_face_label_scale(shared->face);
}

// --- skin file --------------------------------------------------------------------

// "if" list: "row:step" pairs separated by ','; at most SKIN_MAX_CONDS kept.
static void parse_conditions(SkinWidget *w, const char *text) {
  const char *pos = text;
  while (*pos && w->cond_count < SKIN_MAX_CONDS) {
    int param = read_int(pos);
    const char *colon = std::strchr(pos, ':');
    if (!colon) return;
    w->conds[w->cond_count].param = param;
    w->conds[w->cond_count].step = read_int(colon + 1);
    ++w->cond_count;
    const char *comma = std::strchr(colon + 1, ',');
    if (!comma || !comma[1]) return;
    pos = comma + 1;
  }
}

static int font_style(const char *v) {
  // "SemiBold" contains both words and gives semibold; "Bold" alone gives bold; anything else,
  // including "", gives regular.
  bool semi = std::strstr(v, "Semi") != nullptr;
  if (std::strstr(v, "Bold")) return semi ? FONT_SEMIBOLD : FONT_BOLD;
  return semi ? FONT_SEMIBOLD : FONT_REGULAR;
}

static void add_widget(Skin *skin, const char *folder, int kind, int tab, char *const *f, int count) {
  // parse_line has already checked widget_count < SKIN_MAX_WIDGETS. The memset leaves text null
  // and cond_count 0 unless set below.
  SkinWidget *w = &skin->widgets[skin->widget_count++];
  std::memset(w, 0, sizeof *w);
  w->kind = kind;
  w->tab = tab;
  w->x = read_int(skin_attr(f, count, "x"));
  w->y = read_int(skin_attr(f, count, "y"));
  w->w = read_int(skin_attr(f, count, "w"));
  w->h = read_int(skin_attr(f, count, "h"));
  const char *param = skin_attr(f, count, "param");
  // A missing param becomes -1, which editor_param_valid rejects (rows are 0..85).
  w->param = param[0] ? read_int(param) : -1;
  // -1 means no picture; only img, film and btn widgets name one.
  w->image = -1;
  w->image_off = -1;
  if (kind == WIDGET_IMG || kind == WIDGET_FILM) w->image = skin_image_index(skin, folder, skin_attr(f, count, "src"));
  if (kind == WIDGET_BTN) {
    w->image = skin_image_index(skin, folder, skin_attr(f, count, "on"));
    w->image_off = skin_image_index(skin, folder, skin_attr(f, count, "off"));
  }
  w->frames = read_int(skin_attr(f, count, "frames"));
  w->id = read_int(skin_attr(f, count, "id"));
  w->n = read_int(skin_attr(f, count, "n"));
  const char *mode = skin_attr(f, count, "mode");
  // A missing or unknown mode counts as click.
  w->mode = std::strcmp(mode, "radio") == 0 ? MODE_RADIO : std::strcmp(mode, "drag") == 0 ? MODE_DRAG : MODE_CLICK;
  if (kind == WIDGET_LABEL) {
    char just = skin_attr(f, count, "just")[0];
    // Only the first letter counts, so "c" and "centre" both centre; anything else is
    // left-justified.
    w->just = just == 'c' ? JUST_CENTRE : just == 'r' ? JUST_RIGHT : JUST_LEFT;
    w->style = font_style(skin_attr(f, count, "style"));
    w->upper = read_int(skin_attr(f, count, "upper"));
    // Read as hex: "ff8800" gives 0xff8800, and an empty value gives 0.
    w->colour = (uint32_t)std::strtoull(skin_attr(f, count, "colour"), nullptr, 16);
    w->size = parse_decimal(skin_attr(f, count, "size"), nullptr);
    // Only name labels get fixed text. The others show their row's display text
    // (editor_label_text). skin_free frees whatever is stored here.
    if (std::strcmp(skin_attr(f, count, "kind"), "name") == 0) w->text = strdup(skin_attr(f, count, "text"));
  }
  parse_conditions(w, skin_attr(f, count, "if"));
}

static int widget_kind(const char *keyword) {
  static const char *const KEYWORDS[] = {"img", "film", "btn", "label", "hit"};
  // The keyword's position in KEYWORDS is returned as its kind; an unknown keyword gives -1, and
  // the line is skipped.
  for (int k = 0; k < 5; ++k)
    if (std::strcmp(keyword, KEYWORDS[k]) == 0) return k;
  return -1;
}

// Cuts `line` (its newline dropped) into tab-separated fields; their count.
static int split_fields(char *line, char *fields[SKIN_MAX_FIELDS]) {
  // The newline is dropped so the last field does not carry it. For example, "tab\tname=Main\n"
  // gives two fields.
  char *newline = std::strchr(line, '\n');
  if (newline) *newline = '\0';
  int count = 0;
  // Runs of tabs count as one separator, and fields past SKIN_MAX_FIELDS are dropped.
  for (char *p = line; *p && count < SKIN_MAX_FIELDS;) {
    while (*p == '\t') ++p;
    if (!*p) break;
    fields[count++] = p;
    while (*p && *p != '\t') ++p;
    if (*p) *p++ = '\0';
  }
  return count;
}

// The renderer and the view divide by the body size and add the header to
// it: a skin without a positive one, or one no image surface can hold, is as
// unusable as one without tabs.
static bool skin_usable(int tab_count, int width, int height) {
  // The height bound is written as a subtraction, so height + HEADER_HEIGHT is checked without
  // being computed.
  return tab_count > 0 && width > 0 && height > 0 && width <= SKIN_MAX_SIDE && height <= SKIN_MAX_SIDE - HEADER_HEIGHT;
}

static void parse_line(Skin *skin, const char *folder, char *line, int *current_tab) {
  char *fields[SKIN_MAX_FIELDS];
  int count = split_fields(line, fields);
  if (count == 0) return;
  const char *keyword = fields[0];
  // A size line may come anywhere; the last one wins.
  if (std::strcmp(keyword, "size") == 0) {
    skin->width = read_int(skin_attr(fields, count, "w"));
    skin->height = read_int(skin_attr(fields, count, "h"));
  } else if (std::strcmp(keyword, "tab") == 0) {
    // Tabs past SKIN_MAX_TABS are not stored, and current_tab stays on the last stored tab, so
    // their widgets join that tab.
    if (skin->tab_count < SKIN_MAX_TABS) {
      std::snprintf(skin->tab_names[skin->tab_count], SKIN_TAB_NAME, "%s", skin_attr(fields, count, "name"));
      ++skin->tab_count;
    }
    *current_tab = skin->tab_count - 1;
  } else {
    int kind = widget_kind(keyword);
    // Widget lines before the first tab line are dropped.
    if (kind < 0 || *current_tab < 0 || skin->widget_count >= SKIN_MAX_WIDGETS) return;
    add_widget(skin, folder, kind, *current_tab, fields, count);
  }
}

Skin *skin_load_folder(const char *folder) {
  // The length bound lets "/desktop.skin" always fit in `path`.
  if (!folder || std::strlen(folder) >= RESOURCE_PATH) return nullptr;
  char path[SKIN_FILE_PATH];
  std::snprintf(path, sizeof path, "%s/desktop.skin", folder);
  FILE *file = os_fopen(path, "r");
  if (!file) return nullptr;
  Skin *skin = (Skin *)std::calloc(1, sizeof *skin);
  SkinWidget *widgets = (SkinWidget *)std::calloc(SKIN_MAX_WIDGETS, sizeof *widgets);
  if (!skin || !widgets) {
    std::free(skin);
    std::free(widgets);
    std::fclose(file);
    return nullptr;
  }
  skin->widgets = widgets;
  // Counted as soon as the skin exists, so skin_free's decrement balances even on the
  // unusable-skin path.
  live_skins.fetch_add(1);
  // These defaults apply when the file has no size line.
  skin->width = SKIN_DEFAULT_WIDTH;
  skin->height = SKIN_DEFAULT_HEIGHT;
  for (int i = 0; i < FONT_COUNT; ++i) skin->font_scale[i] = 1.0;
  int current_tab = -1;
  char line[SKIN_LINE];
  while (std::fgets(line, sizeof line, file)) parse_line(skin, folder, line, &current_tab);
  std::fclose(file);
  if (!skin_usable(skin->tab_count, skin->width, skin->height)) {
    skin_free(skin);
    return nullptr;
  }
  // Faces are loaded only for a usable skin, so a rejected file never touches the shared table.
  for (int style = 0; style < FONT_COUNT; ++style) load_face(skin, folder, style);
  return skin;
}

// The module's skin folder into `out` (RESOURCE_PATH bytes).
static bool module_skin_folder(char *out) {
  char folder[MODULE_FOLDER_MAX];
  if (!module_folder(folder, sizeof folder)) return false;
  // The skin sits in Resources/skin, beside the module's folder. A return of SKIN_FILE_PATH size
  // or more would mean the path was cut, so it is refused.
  int n = std::snprintf(out, RESOURCE_PATH, "%s/../Resources/skin", folder);
  return n > 0 && n < RESOURCE_PATH;
}

Skin *skin_load(void) {
  char resources[RESOURCE_PATH];
  return module_skin_folder(resources) ? skin_load_folder(resources) : nullptr;
}

// Repeats skin_load_folder's size, tab and usability rules without building widgets, pictures or
// faces; it must change in step with parse_line.
bool skin_probe_folder(const char *folder, int *width, int *height) {
  if (!folder || std::strlen(folder) >= RESOURCE_PATH) return false;
  char path[SKIN_FILE_PATH];
  std::snprintf(path, sizeof path, "%s/desktop.skin", folder);
  FILE *file = os_fopen(path, "r");
  if (!file) return false;
  int tabs = 0, w = SKIN_DEFAULT_WIDTH, h = SKIN_DEFAULT_HEIGHT;
  char line[SKIN_LINE];
  while (std::fgets(line, sizeof line, file)) {
    char *fields[SKIN_MAX_FIELDS];
    int count = split_fields(line, fields);
    if (count == 0) continue;
    if (std::strcmp(fields[0], "size") == 0) {
      w = read_int(skin_attr(fields, count, "w"));
      h = read_int(skin_attr(fields, count, "h"));
    } else if (std::strcmp(fields[0], "tab") == 0) {
      ++tabs;
    }
  }
  std::fclose(file);
  // The outputs are written only when the skin would load.
  if (!skin_usable(tabs, w, h)) return false;
  *width = w;
  *height = h;
  return true;
}

bool skin_probe(int *width, int *height) {
  char resources[RESOURCE_PATH];
  return module_skin_folder(resources) && skin_probe_folder(resources, width, height);
}

void skin_free(Skin *skin) {
  if (!skin) return;
  if (skin->widgets)
    for (int i = 0; i < skin->widget_count; ++i) std::free(skin->widgets[i].text);
  std::free(skin->widgets);
  for (int i = 0; i < skin->image_count; ++i) {
    std::free(skin->image_names[i]);
    picture_release(skin->images[i]);
    picture_release(skin->images_high[i]);
  }
  for (int i = 0; i < FONT_COUNT; ++i)
    text_face_release(skin->fonts[i]);
  std::free(skin);
  // Decremented after the skin is freed, matching the increment made in skin_load_folder.
  live_skins.fetch_sub(1);
}
