// Skin loader: "desktop.skin" grammar, picture table and the three faces; the
// module folder and file names come from the back-end (editor/os_files.h).
#include "editor/skin.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "editor/os_files.h"
#include "engine/formatters.h"

enum { RESOURCE_PATH = 700, SKIN_FILE_PATH = 760, FILE_PATH = 1024 };

// Skins made and not yet freed, in this module.
static std::atomic<int> live_skins{0};

int skin_live_count(void) { return live_skins.load(); }

static const char *const FACE_FILES[FONT_COUNT] = {"TitilliumWeb-Regular.ttf", "TitilliumWeb-SemiBold.ttf",
                                                   "TitilliumWeb-Bold.ttf"};

// --- attributes ------------------------------------------------------------------

const char *skin_attr(char *const *fields, int count, const char *key) {
  size_t n = std::strlen(key);
  for (int i = 1; i < count; ++i)
    if (std::strncmp(fields[i], key, n) == 0 && fields[i][n] == '=') return fields[i] + n + 1;
  return "";
}

static int read_int(const char *text) {
  long v = parse_integer(text, nullptr);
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
  if (!name || !name[0]) return -1;
  for (int i = 0; i < skin->image_count; ++i)
    if (std::strcmp(skin->image_names[i], name) == 0) return i;
  if (skin->image_count >= SKIN_MAX_IMAGES) return -1;
  char *copy = strdup(name);
  if (!copy) return -1;
  int index = skin->image_count++;
  skin->image_names[index] = copy;
  skin->images[index] = acquire_picture(folder, name, 1);
  skin->images_high[index] = acquire_picture(folder, name, 2);
  return index;
}

Picture *skin_picture(const Skin *skin, int index, int resolution) {
  if (index < 0 || index >= skin->image_count) return nullptr;
  Picture *one = skin->images[index], *high = skin->images_high[index];
  int w, h, w2, h2;
  // A double-resolution file of any other size is not drawn.
  if (resolution > 1 && one && high && picture_size(high, &w2, &h2) && picture_size(one, &w, &h) &&
      (int64_t)w2 == 2 * (int64_t)w && (int64_t)h2 == 2 * (int64_t)h)
    return high;
  return one;
}

// --- faces --------------------------------------------------------------------------

// A face is opened from the file's bytes (paths then never reach FreeType,
// which would read them in the ANSI code page on Windows); cairo owns it.
struct ft_owner {
  FT_Library library;
  FT_Face face;
  unsigned char *bytes;
};

static void ft_owner_release(void *data) {
  ft_owner *o = (ft_owner *)data;
  if (o->face) FT_Done_Face(o->face);
  if (o->library) FT_Done_FreeType(o->library);
  std::free(o->bytes);
  std::free(o);
}

static const cairo_user_data_key_t ft_owner_key = {0};

// Faces shared by every skin of the module, one per face file, kept until
// skin_release_faces: cairo's glyph caches then serve every view, and views
// opened and closed again find the same faces (cairo keeps recently used
// fonts, with their faces, for a while after the last user).
struct shared_face {
  shared_face *next;
  char *path;
  cairo_font_face_t *face;  // the table's reference
  double scale;
};
static std::mutex faces_lock;
static shared_face *faces;

void skin_release_faces(void) {
  std::lock_guard<std::mutex> g(faces_lock);
  while (shared_face *f = faces) {
    faces = f->next;
    cairo_font_face_destroy(f->face);
    std::free(f->path);
    std::free(f);
  }
}

static void load_face(Skin *skin, const char *folder, int style) {
  skin->font_scale[style] = 1.0;
  char path[FILE_PATH];
  std::snprintf(path, sizeof path, "%s/%s", folder, FACE_FILES[style]);
  std::lock_guard<std::mutex> g(faces_lock);
  for (shared_face *f = faces; f; f = f->next)
    if (std::strcmp(f->path, path) == 0) {
      skin->fonts[style] = cairo_font_face_reference(f->face);
      skin->font_scale[style] = f->scale;
      return;
    }
  shared_face *shared = (shared_face *)std::calloc(1, sizeof *shared);
  ft_owner *owner = (ft_owner *)std::calloc(1, sizeof *owner);
  if (!shared || !owner || !(shared->path = strdup(path))) {
    if (shared) std::free(shared->path);
    std::free(shared);
    std::free(owner);
    return;
  }
  long size = 0;
  if (!os_read_file(path, &owner->bytes, &size) || FT_Init_FreeType(&owner->library) != 0 ||
      FT_New_Memory_Face(owner->library, owner->bytes, (FT_Long)size, 0, &owner->face) != 0) {
    owner->face = nullptr;
    ft_owner_release(owner);
    std::free(shared->path);
    std::free(shared);
    return;
  }
  cairo_font_face_t *face = cairo_ft_font_face_create_for_ft_face(owner->face, 0);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(face, &ft_owner_key, owner, ft_owner_release) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    ft_owner_release(owner);
    std::free(shared->path);
    std::free(shared);
    return;
  }
  skin->fonts[style] = face;
  long span = (long)owner->face->ascender - (long)owner->face->descender;
  if (span > 0) skin->font_scale[style] = (double)owner->face->units_per_EM / (double)span;
  shared->face = cairo_font_face_reference(face);
  shared->scale = skin->font_scale[style];
  shared->next = faces;
  faces = shared;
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
  bool semi = std::strstr(v, "Semi") != nullptr;
  if (std::strstr(v, "Bold")) return semi ? FONT_SEMIBOLD : FONT_BOLD;
  return semi ? FONT_SEMIBOLD : FONT_REGULAR;
}

static void add_widget(Skin *skin, const char *folder, int kind, int tab, char *const *f, int count) {
  SkinWidget *w = &skin->widgets[skin->widget_count++];
  std::memset(w, 0, sizeof *w);
  w->kind = kind;
  w->tab = tab;
  w->x = read_int(skin_attr(f, count, "x"));
  w->y = read_int(skin_attr(f, count, "y"));
  w->w = read_int(skin_attr(f, count, "w"));
  w->h = read_int(skin_attr(f, count, "h"));
  const char *param = skin_attr(f, count, "param");
  w->param = param[0] ? read_int(param) : -1;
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
  w->mode = std::strcmp(mode, "radio") == 0 ? MODE_RADIO : std::strcmp(mode, "drag") == 0 ? MODE_DRAG : MODE_CLICK;
  if (kind == WIDGET_LABEL) {
    char just = skin_attr(f, count, "just")[0];
    w->just = just == 'c' ? JUST_CENTRE : just == 'r' ? JUST_RIGHT : JUST_LEFT;
    w->style = font_style(skin_attr(f, count, "style"));
    w->upper = read_int(skin_attr(f, count, "upper"));
    w->colour = (uint32_t)std::strtoull(skin_attr(f, count, "colour"), nullptr, 16);
    w->size = parse_decimal(skin_attr(f, count, "size"), nullptr);
    if (std::strcmp(skin_attr(f, count, "kind"), "name") == 0) w->text = strdup(skin_attr(f, count, "text"));
  }
  parse_conditions(w, skin_attr(f, count, "if"));
}

static int widget_kind(const char *keyword) {
  static const char *const KEYWORDS[] = {"img", "film", "btn", "label", "hit"};
  for (int k = 0; k < 5; ++k)
    if (std::strcmp(keyword, KEYWORDS[k]) == 0) return k;
  return -1;
}

static void parse_line(Skin *skin, const char *folder, char *line, int *current_tab) {
  char *newline = std::strchr(line, '\n');
  if (newline) *newline = '\0';
  char *fields[SKIN_MAX_FIELDS];
  int count = 0;
  for (char *p = line; *p && count < SKIN_MAX_FIELDS;) {
    while (*p == '\t') ++p;
    if (!*p) break;
    fields[count++] = p;
    while (*p && *p != '\t') ++p;
    if (*p) *p++ = '\0';
  }
  if (count == 0) return;
  const char *keyword = fields[0];
  if (std::strcmp(keyword, "size") == 0) {
    skin->width = read_int(skin_attr(fields, count, "w"));
    skin->height = read_int(skin_attr(fields, count, "h"));
  } else if (std::strcmp(keyword, "tab") == 0) {
    if (skin->tab_count < SKIN_MAX_TABS) {
      std::snprintf(skin->tab_names[skin->tab_count], SKIN_TAB_NAME, "%s", skin_attr(fields, count, "name"));
      ++skin->tab_count;
    }
    *current_tab = skin->tab_count - 1;
  } else {
    int kind = widget_kind(keyword);
    if (kind < 0 || *current_tab < 0 || skin->widget_count >= SKIN_MAX_WIDGETS) return;
    add_widget(skin, folder, kind, *current_tab, fields, count);
  }
}

Skin *skin_load_folder(const char *folder) {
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
  live_skins.fetch_add(1);
  skin->width = SKIN_DEFAULT_WIDTH;
  skin->height = SKIN_DEFAULT_HEIGHT;
  for (int i = 0; i < FONT_COUNT; ++i) skin->font_scale[i] = 1.0;
  int current_tab = -1;
  char line[SKIN_LINE];
  while (std::fgets(line, sizeof line, file)) parse_line(skin, folder, line, &current_tab);
  std::fclose(file);
  // The renderer and the view divide by the body size and add the header to
  // it: a skin without a positive one, or one no image surface can hold, is as
  // unusable as one without tabs.
  if (skin->tab_count == 0 || skin->width <= 0 || skin->height <= 0 || skin->width > SKIN_MAX_SIDE ||
      skin->height > SKIN_MAX_SIDE - HEADER_HEIGHT) {
    skin_free(skin);
    return nullptr;
  }
  for (int style = 0; style < FONT_COUNT; ++style) load_face(skin, folder, style);
  return skin;
}

Skin *skin_load(void) {
  char folder[MODULE_FOLDER_MAX], resources[RESOURCE_PATH];
  if (!module_folder(folder, sizeof folder)) return nullptr;
  std::snprintf(resources, sizeof resources, "%s/../Resources/skin", folder);
  return skin_load_folder(resources);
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
    if (skin->fonts[i]) cairo_font_face_destroy(skin->fonts[i]);
  std::free(skin);
  live_skins.fetch_sub(1);
}
