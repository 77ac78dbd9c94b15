// Writes the bundle's manifest.ttl and the plug-in's Turtle description
// (ports, ranges, defaults, list labels) from the parameter table, with the
// X11 UI when its module path (relative to the bundle) is given, and the
// factory presets from the bank (presets/<name>.ttl, listed in the manifest):
// tandor-lv2-ttl <bundle folder> [ui module].
#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "engine/engine.h"
#include "engine/params.h"
#include "lv2/lv2_ports.h"
#if TANDOR_LV2_PRESETS
#include "host/host_controls.h"
#include "tools/cli/cli_values.h"
#include "tools/presets/preset_bank.h"
#endif

// Prints six decimals, then drops trailing zeros but stops while the character before the last is
// '.', so a digit always follows the point and the text stays a Turtle decimal: 0.5 gives
// "0.500000", then "0.5"; 3 gives "3.000000", then "3.0"; -2 gives "-2.0".
static std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string s = buf;
  while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  return s;
}

// Wraps the text in double quotes and puts a backslash before each '"' and each '\'; every other
// character is copied as it is.
static std::string quoted(const char *text) {
  std::string s = "\"";
  for (const char *c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') s += '\\';
    s += *c;
  }
  return s + "\"";
}

// The ports that no parameter row owns: four audio ports, then MIDI in, enabled and latency at
// their fixed indices. The last port ends without " ;", because each row_port opens with its own
// separator, so this must be written before any row and main ends the statement.
static void fixed_ports(FILE *f) {
  const char *audio[4][3] = {{"lv2:InputPort", "in_left", "In Left"},
                             {"lv2:InputPort", "in_right", "In Right"},
                             {"lv2:OutputPort", "out_left", "Out Left"},
                             {"lv2:OutputPort", "out_right", "Out Right"}};
  // The audio index is the array position: in_left 0, in_right 1, out_left 2, out_right 3.
  for (int i = 0; i < 4; ++i)
    std::fprintf(f, "  lv2:port [ a lv2:AudioPort , %s ; lv2:index %d ; lv2:symbol \"%s\" ; lv2:name \"%s\" ] ;\n",
                 audio[i][0], i, audio[i][1], audio[i][2]);
  std::fprintf(f,
               "  lv2:port [ a lv2:InputPort , atom:AtomPort ; lv2:index %d ; lv2:symbol \"midi_in\" ;\n"
               "    lv2:name \"MIDI In\" ; atom:bufferType atom:Sequence ; atom:supports midi:MidiEvent ;\n"
               "    lv2:designation lv2:control ] ;\n",
               (int)LV2_PORT_MIDI_IN);
  std::fprintf(f,
               "  lv2:port [ a lv2:InputPort , lv2:ControlPort ; lv2:index %d ; lv2:symbol \"enabled\" ;\n"
               "    lv2:name \"Enabled\" ; lv2:designation lv2:enabled ; lv2:portProperty lv2:toggled ;\n"
               "    lv2:default 1 ; lv2:minimum 0 ; lv2:maximum 1 ] ;\n",
               (int)LV2_PORT_ENABLED);
  std::fprintf(f,
               "  lv2:port [ a lv2:OutputPort , lv2:ControlPort ; lv2:index %d ; lv2:symbol \"latency\" ;\n"
               "    lv2:name \"Latency\" ; lv2:designation lv2:latency ;\n"
               "    lv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n"
               "    lv2:minimum 0 ; lv2:maximum 16384 ; units:unit units:frame ]",
               (int)LV2_PORT_LATENCY);
}

// One control port for a parameter row, at the row's LV2 index, with the row's key as its symbol.
// Only input rows get a default. The port starts with " ;" to end the port written before it, and
// ends at "]" with no separator.
static void row_port(FILE *f, int row) {
  const host_param &h = host_params[row];
  const int kind = engine_params[row].kind;
  const bool input = lv2_row_is_input(row);
  std::fprintf(f, " ;\n  lv2:port [ a %s , lv2:ControlPort ; lv2:index %d ; lv2:symbol \"%s\" ; lv2:name %s ;\n",
               input ? "lv2:InputPort" : "lv2:OutputPort", lv2_row_port(row), h.key, quoted(h.label).c_str());
  std::fprintf(f, "    lv2:minimum %s ; lv2:maximum %s", number(lv2_row_port_min(row)).c_str(),
               number(lv2_row_port_max(row)).c_str());
  if (input) {
    // Momentary rows rest at 0. Other rows turn their normalised default into port units through
    // lv2_port_from_normalised.
    double def = h.momentary ? 0.0 : lv2_port_from_normalised(row, h.default_value);
    std::fprintf(f, " ; lv2:default %s", number(def).c_str());
  }
  if (h.units && h.units[0]) std::fprintf(f, " ; units:symbol %s", quoted(h.units).c_str());
  // Steps are tested before kind, so a stepped row is an integer enumeration even if it is a
  // switch or trigger. Its scale points run from 0 to steps-1: with 3 steps they are 0.0, 1.0 and
  // 2.0, each with its label.
  if (h.steps > 0) {
    std::fprintf(f, " ;\n    lv2:portProperty lv2:integer , lv2:enumeration");
    for (int i = 0; i < h.steps; ++i)
      std::fprintf(f, " ;\n    lv2:scalePoint [ rdfs:label %s ; rdf:value %s ]", quoted(h.step_labels[i]).c_str(),
                   number(i).c_str());
  } else if (kind == PARAM_SWITCH) {
    std::fprintf(f, " ;\n    lv2:portProperty lv2:toggled");
  } else if (kind == PARAM_TRIGGER) {
    std::fprintf(f, " ;\n    lv2:portProperty lv2:toggled , pprops:trigger");
  }
  std::fprintf(f, " ]");
}

// Joins the folder and name with '/' and opens the file for writing, which empties an existing
// file. On failure it prints the path with the system error and returns null, so callers only need
// to check for null.
static FILE *open_in(const std::string &dir, const char *name) {
  std::string path = dir + "/" + name;
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) std::perror(path.c_str());
  return f;
}

#if TANDOR_LV2_PRESETS
// --- factory presets ----------------------------------------------------------------

#define TANDOR_LV2_PRESET_URI TANDOR_LV2_URI "/presets/"

// The preset's name in lower case, other characters as '-': its file name
// (without .ttl) and the tail of its URI.
static std::string preset_slug(const char *name) {
  std::string s;
  // Each run of other characters becomes one '-', and none is put at the start. A trailing one
  // stays: "Bus Glue!" gives "bus", then "-", then "glue", then "-" for the '!', so "bus-glue-".
  for (const char *c = name; *c; ++c) {
    char l = *c >= 'A' && *c <= 'Z' ? (char)(*c - 'A' + 'a') : *c;
    bool keep = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9');
    if (keep) s += l;
    else if (!s.empty() && s.back() != '-') s += '-';
  }
  return s;
}

// A port value as an xsd:float that reads back as the same float (lilv hands
// it to hosts as an atom:Float, the port's own type).
static std::string port_value(float v) {
  char buf[64];
  // Nine significant digits are enough for any float to read back exactly: 0.1f prints as
  // "0.100000001".
  std::snprintf(buf, sizeof buf, "\"%.9g\"^^xsd:float", (double)v);
  return buf;
}

// The Engine after the preset's settings over the defaults, each sent as the
// shells send a host's value: the row's Engine text of its normalised value.
static bool preset_engine(const engine_ops *ops, engine *e, const factory_preset &fp) {
  // The settings are words separated by white space, applied in order, so a later word for the
  // same row wins. The first word cli_parse_set rejects stops the preset with a message that names
  // it.
  std::istringstream words(fp.settings);
  std::string word;
  while (words >> word) {
    cli_setting s;
    std::string err = cli_parse_set(word, &s);
    if (!err.empty()) {
      std::fprintf(stderr, "tandor-lv2-ttl: %s: %s\n", fp.name, err.c_str());
      return false;
    }
    char text[64];
    // A row whose value gives no text is skipped, and the Engine keeps its default for it.
    if (param_value_to_text(s.row, s.normalised, text, sizeof text) > 0) ops->set(e, host_params[s.row].key, text);
  }
  return true;
}

// presets/<slug>.ttl: label, description, the port value of every row's
// input port (the Engine's value, as the plug-in reads it back) and the
// Engine's state string, which the plug-in's restore takes.
static bool write_preset(const std::string &dir, const factory_preset &fp) {
  const engine_ops *ops = engine_get_ops();
  engine *e = ops->create(0);
  // The buffer is static, so its 64 KiB sit outside the stack; each preset overwrites it.
  static char state[65536];
  // Each step runs only if the one before it succeeded: Engine made, settings applied, state read.
  // Any failure means no file is opened.
  bool ok = e && preset_engine(ops, e, fp) && ops->get(e, "state", state, sizeof state) > 0;
  // The presets folder comes from write_presets' mkdir; open_in reports it if the folder is
  // missing.
  FILE *f = ok ? open_in(dir, ("presets/" + preset_slug(fp.name) + ".ttl").c_str()) : nullptr;
  if (f) {
    std::fprintf(f,
                 "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                 "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n"
                 "<" TANDOR_LV2_PRESET_URI "%s>\n"
                 "  a pset:Preset ;\n"
                 "  lv2:appliesTo <" TANDOR_LV2_URI "> ;\n"
                 "  rdfs:label %s ;\n"
                 "  rdfs:comment %s",
                 preset_slug(fp.name).c_str(), quoted(fp.name).c_str(), quoted(fp.description).c_str());
    // Every input row is listed; output rows have no value to set.
    for (int row = 0; row < PARAM_COUNT; ++row) {
      if (!lv2_row_is_input(row)) continue;
      // A trigger's port rests at 0, as its default does.
      char text[64];
      float v = 0.0f;
      // The Engine's text goes back to a normalised value through param_text_to_value, then to
      // port units, so the port holds what the Engine ended up with rather than the preset's raw
      // word.
      if (!host_params[row].momentary && ops->get(e, host_params[row].key, text, sizeof text) > 0)
        v = lv2_port_from_normalised(row, param_text_to_value(row, text, false));
      std::fprintf(f, " ;\n  lv2:port [ lv2:symbol \"%s\" ; pset:value %s ]", host_params[row].key,
                   port_value(v).c_str());
    }
    std::fprintf(f, " ;\n  state:state [ <" TANDOR_LV2_STATE_KEY "> %s ] .\n", quoted(state).c_str());
    // Write errors held in the buffer only show up at fclose, so its result decides ok.
    ok = std::fclose(f) == 0;
  } else {
    ok = false;
  }
  // The Engine is destroyed on every path, including failure.
  if (e) ops->destroy(e);
  return ok;
}

// The bank: one file per preset, each listed in the manifest.
static bool write_presets(const std::string &dir, FILE *manifest) {
  // The result is not checked: a folder that already exists is fine, and one that can't be made
  // shows up when open_in fails for the first preset.
  mkdir((dir + "/presets").c_str(), 0755);
  for (int i = 0; i < factory_preset_count; ++i) {
    const factory_preset &fp = factory_presets[i];
    const std::string slug = preset_slug(fp.name);
    // The manifest entry is written before its file. If the file fails, that entry stays in the
    // manifest.
    std::fprintf(manifest,
                 "\n<" TANDOR_LV2_PRESET_URI "%s>\n"
                 "  a pset:Preset ;\n"
                 "  lv2:appliesTo <" TANDOR_LV2_URI "> ;\n"
                 "  rdfs:label %s ;\n"
                 "  rdfs:seeAlso <presets/%s.ttl> .\n",
                 slug.c_str(), quoted(fp.name).c_str(), slug.c_str());
    // The first preset that fails stops the bank; later presets are not written.
    if (!write_preset(dir, fp)) return false;
  }
  return true;
}
#endif

// Exits 2 on a wrong argument count, 1 when any file can't be opened, written or closed, and 0
// otherwise.
int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: tandor-lv2-ttl <bundle folder> [ui module]\n");
    return 2;
  }
  // The manifest is opened first, presets are added to it, and only after it closes is the plug-in
  // description written.
  FILE *m = open_in(argv[1], "manifest.ttl");
  if (!m) return 1;
  std::fprintf(m,
               "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
               "<" TANDOR_LV2_URI ">\n"
               "  a lv2:Plugin ;\n"
               "  lv2:binary <" TANDOR_LV2_MODULE "> ;\n"
               "  rdfs:seeAlso <nolk-tandor.ttl> .\n");
#if TANDOR_LV2_PRESETS
  // The manifest is closed before exiting with 1; files written so far stay in the folder.
  if (!write_presets(argv[1], m)) {
    std::fclose(m);
    return 1;
  }
#endif
  if (std::fclose(m) != 0) return 1;
  FILE *f = open_in(argv[1], "nolk-tandor.ttl");
  if (!f) return 1;
  std::fprintf(f,
               "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
               "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
               "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
               "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
               "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
               "@prefix owl: <http://www.w3.org/2002/07/owl#> .\n"
               "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
               "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
               "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
               "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
               "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
               "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
               "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n"
               "<" TANDOR_LV2_URI ">\n"
               "  a lv2:Plugin , lv2:DynamicsPlugin , doap:Project ;\n"
               "  doap:name \"NOLK Tandor\" ;\n"
               "  rdfs:comment \"Stereo channel strip for the mix bus\" ;\n"
               "  doap:maintainer [ foaf:name \"NOLK\" ] ;\n"
               "  lv2:minorVersion %d ;\n"
               "  lv2:microVersion %d ;\n"
               "  lv2:requiredFeature urid:map ;\n"
               "  lv2:optionalFeature lv2:hardRTCapable ;\n"
               "  lv2:extensionData state:interface ;\n",
               TANDOR_VERSION_MINOR, TANDOR_VERSION_PATCH);
  // Written only when a UI module is given; the URI matches the UI section written after the
  // ports.
  if (argc == 3) std::fprintf(f, "  ui:ui <" TANDOR_LV2_URI "#ui> ;\n");
  fixed_ports(f);
  // The rows follow the fixed ports, and the " ." after them ends the plug-in's statement.
  for (int row = 0; row < PARAM_COUNT; ++row) row_port(f, row);
  std::fprintf(f, " .\n");
  if (argc == 3)
    std::fprintf(f,
                 "\n<" TANDOR_LV2_URI "#ui>\n"
                 "  a ui:X11UI ;\n"
                 "  ui:binary <%s> ;\n"
                 "  lv2:requiredFeature ui:parent ;\n"
                 "  lv2:optionalFeature ui:resize , ui:touch , ui:idleInterface , opts:options , urid:map ;\n"
                 "  lv2:extensionData ui:idleInterface , ui:resize , opts:interface ;\n"
                 "  opts:supportedOption ui:scaleFactor .\n",
                 argv[2]);
  // The key of the saved state (presets carry it too).
  std::fprintf(f,
               "\n<" TANDOR_LV2_STATE_KEY ">\n"
               "  a rdf:Property , owl:DatatypeProperty ;\n"
               "  rdfs:label \"Engine state\" ;\n"
               "  rdfs:comment \"Every setting of the plug-in as one text\" ;\n"
               "  rdfs:range xsd:string .\n");
  // The exit status reports whether the description closed cleanly.
  return std::fclose(f) == 0 ? 0 : 1;
}
