// Skin: the editor's whole look, loaded from the resource folder beside the
// module ("<module folder>/../Resources/skin"): "desktop.skin" (tab-separated
// lines of a keyword and key=value attributes), its PNG pictures and three
// TrueType faces.
//
// Contract
// - skin_load gives a new record owned by the caller (free with skin_free), or
//   null when no module folder, no readable "desktop.skin", no "tab" line, or
//   a body size that is not positive or whose whole picture (header
//   included) is larger than SKIN_MAX_SIDE on a side.
// - A loaded Skin is never changed; renderer, hit test and view only read it.
// - Pictures are named, not decoded, by the loader: each entry of the picture
//   table holds a reference on the shared decoded picture of its file at each
//   resolution (editor/picture_cache.h), decoded when first drawn. The
//   double-resolution file of "<stem>.png" is "<stem>@2x.png"; it is drawn
//   only when it is exactly twice the size of the plain one. Skins without
//   such files draw their one set at every scale; "desktop.skin" names only
//   the plain files. Nothing is reported on failure.
// - All functions are [any]: a skin is used by one thread at a time.
#pragma once
#include <cairo.h>

#include <cstdint>

#include "editor/picture_cache.h"
#include "editor/text_face.h"

enum { WIDGET_IMG = 0, WIDGET_FILM = 1, WIDGET_BTN = 2, WIDGET_LABEL = 3, WIDGET_HIT = 4 };
enum { MODE_RADIO = 0, MODE_CLICK = 1, MODE_DRAG = 2 };
enum { JUST_LEFT = 0, JUST_CENTRE = 1, JUST_RIGHT = 2 };
enum { FONT_REGULAR = 0, FONT_SEMIBOLD = 1, FONT_BOLD = 2, FONT_COUNT = 3 };

enum {
  HEADER_HEIGHT = 44,
  SKIN_DEFAULT_WIDTH = 1280,
  SKIN_DEFAULT_HEIGHT = 628,
  SKIN_MAX_TABS = 32,
  SKIN_TAB_NAME = 32,
  SKIN_MAX_WIDGETS = 8192,
  SKIN_MAX_IMAGES = 1024,
  SKIN_MAX_CONDS = 4,
  SKIN_MAX_FIELDS = 40,
  SKIN_LINE = 4096,      // a line holds at most SKIN_LINE - 1 characters
  SKIN_TEXT_MAX = 256,    // label texts: at most 255 bytes
  SKIN_MAX_SIDE = 32767,  // largest picture side cairo draws: width, height + HEADER_HEIGHT
};

struct SkinCondition {
  int param;  // parameter row
  int step;   // step index the row must show
};

struct SkinWidget {
  int kind;  // WIDGET_*
  int tab;
  int x, y, w, h;  // skin pixels, relative to the top-left corner of the body
  int param;       // row 0..85, -1 for none
  int image;       // picture of img/film, "on" picture of btn; -1 for none
  int image_off;   // "off" picture of btn; -1 for none
  int frames;      // film
  int id;          // btn, hit: the step this widget stands for
  int n;           // btn, hit: steps of the bound row as the skin sees it
  int mode;        // MODE_*
  int just;        // label: JUST_*
  int upper;       // label: non-zero shows the text in upper case
  int style;       // label: FONT_*
  double size;     // label: ascender-to-descender height in skin pixels
  uint32_t colour;  // label: 0xAARRGGBB
  char *text;       // label with kind=name: fixed text (owned); else null
  int cond_count;
  SkinCondition conds[SKIN_MAX_CONDS];
};

struct Skin {
  int width, height;  // body, without the header
  int tab_count;
  char tab_names[SKIN_MAX_TABS][SKIN_TAB_NAME];
  SkinWidget *widgets;  // SKIN_MAX_WIDGETS records, widget_count used
  int widget_count;
  char *image_names[SKIN_MAX_IMAGES];
  Picture *images[SKIN_MAX_IMAGES];       // the file at resolution 1; null only when out of memory
  Picture *images_high[SKIN_MAX_IMAGES];  // the same picture at resolution 2, null when out of memory
  int image_count;
  TextFace *fonts[FONT_COUNT];           // null when the face did not load
  double font_scale[FONT_COUNT];         // label size -> font size
};

// The module's skin: "<module folder>/../Resources/skin".
Skin *skin_load(void);
// The skin in `resource_folder` (at most 699 characters); the work of
// skin_load once the folder is known.
Skin *skin_load_folder(const char *resource_folder);
void skin_free(Skin *skin);
// What skin_load would find, without loading it: true, with the body size,
// when the folder's "desktop.skin" is readable and names a usable size and at
// least one tab. Reads the file only; allocates nothing. [any]
bool skin_probe(int *width, int *height);
bool skin_probe_folder(const char *resource_folder, int *width, int *height);
// Drops the faces the module keeps for skins to come (skins alive keep
// theirs). Called when the module is left. [any]
void skin_release_faces(void);
// Skins loaded and not yet freed in this module. [any]
int skin_live_count(void);
// Index of picture `name` in the table, adding an entry for
// "<folder>/<name>" on first use (a file that does not decode keeps its entry
// and draws nothing); -1 for an empty name or a full table.
int skin_image_index(Skin *skin, const char *folder, const char *name);
// The picture of table entry `index` for drawing at `resolution`: the
// high-resolution file when asked for, readable and exactly twice the plain
// one's size, else the plain one; null for an index outside the table.
Picture *skin_picture(const Skin *skin, int index, int resolution);
// Value of attribute `key` among fields[1..count): the text after "key=" of
// the first field that starts with it; "" when absent. Never null.
const char *skin_attr(char *const *fields, int count, const char *key);
