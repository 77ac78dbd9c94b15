// Writes the bundle's manifest.ttl and the plug-in's Turtle description
// (ports, units, ranges, defaults, labels and named points) from the
// parameter table and the rows' natural values, with the
// X11 UI when its module path (relative to the bundle) is given:
// tandor-lv2-ttl <bundle folder> [ui module].
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/params.h"
#include "lv2/lv2_ports.h"

// The shortest decimal that reads back as the same float (a port value).
static std::string number(double v) {
  if (v == 0.0) v = 0.0;  // no "-0.0"
  char buf[64];
  for (int decimals = 1; decimals <= 12; ++decimals) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    if (std::strtof(buf, nullptr) == (float)v) break;
  }
  return buf;
}

static std::string quoted(const char *text) {
  std::string s = "\"";
  for (const char *c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') s += '\\';
    s += *c;
  }
  return s + "\"";
}

static void fixed_ports(FILE *f) {
  const char *audio[4][3] = {{"lv2:InputPort", "in_left", "In Left"},
                             {"lv2:InputPort", "in_right", "In Right"},
                             {"lv2:OutputPort", "out_left", "Out Left"},
                             {"lv2:OutputPort", "out_right", "Out Right"}};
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

static void scale_point(FILE *f, const char *label, double v) {
  std::fprintf(f, " ;\n    lv2:scalePoint [ rdfs:label %s ; rdf:value %s ]", quoted(label).c_str(), number(v).c_str());
}

// Unit and named points of a natural value; the ratio and the balance have
// units of their own.
static void natural_unit(FILE *f, int row) {
  const param_natural &n = param_natural_of(row);
  const double lo = lv2_row_port_min(row);
  switch (n.unit) {
    case UNIT_GAIN_DB:
    case UNIT_LEVEL_DB:
    case UNIT_BAND_DB:
    case UNIT_GATE_DB: {
      std::fprintf(f, " ;\n    units:unit units:db");
      char text[32];
      // The bottom's text where the formatter names it ("-inf dB", "KILL", "Off").
      if (lo <= param_unit_floor(n.unit) && format_natural(n.unit, text, sizeof text, lo) > 0) {
        if (n.unit != UNIT_BAND_DB && n.unit != UNIT_GATE_DB) text[std::strcspn(text, " ")] = '\0';
        scale_point(f, text, lo);
      }
      break;
    }
    case UNIT_HZ: std::fprintf(f, " ;\n    units:unit units:hz"); break;
    case UNIT_MS: std::fprintf(f, " ;\n    units:unit units:ms"); break;
    case UNIT_PERCENT:
    case UNIT_SIGNED_PERCENT: std::fprintf(f, " ;\n    units:unit units:pc"); break;
    case UNIT_BALANCE:
      std::fprintf(f,
                   " ;\n    units:unit [ a units:Unit ; rdfs:label \"balance\" ; units:symbol \"L-R\" ;\n"
                   "      units:render \"%%.0f (L -100, R +100)\" ]");
      scale_point(f, "L 100", -100.0);
      scale_point(f, "C", 0.0);
      scale_point(f, "R 100", 100.0);
      break;
    case UNIT_RATIO:
      std::fprintf(f, " ;\n    units:unit [ a units:Unit ; rdfs:label \"ratio\" ; units:symbol \":1\" ;\n"
                      "      units:render \"%%.1f:1\" ]");
      break;
    default: break;
  }
  if (n.logarithmic) std::fprintf(f, " ;\n    lv2:portProperty pprops:logarithmic");
}

static void readout_unit(FILE *f, int row) {
  switch (lv2_readout_of(row)) {
    case LV2_READOUT_LEVEL_BAR:
    case LV2_READOUT_GR_BAR:
    case LV2_READOUT_MAX_GR: std::fprintf(f, " ;\n    units:unit units:db"); break;
    case LV2_READOUT_PEAK:
      std::fprintf(f, " ;\n    units:unit units:db");
      scale_point(f, "-inf", lv2_row_port_min(row));
      break;
    case LV2_READOUT_DIGIT_WHOLE:
      std::fprintf(f, " ;\n    units:unit units:db ;\n    lv2:portProperty lv2:integer");
      scale_point(f, "-inf", LV2_DIGIT_FLOOR);
      break;
    case LV2_READOUT_DIGIT_TENTH:
      std::fprintf(f, " ;\n    lv2:portProperty lv2:integer");
      scale_point(f, "none", DIGIT_BLANK);
      break;
    case LV2_READOUT_VIEW:
      std::fprintf(f, " ;\n    lv2:portProperty lv2:integer");
      scale_point(f, "Off", VIEW_OFF);
      break;
    case LV2_READOUT_LOAD: std::fprintf(f, " ;\n    units:unit units:pc"); break;
    case LV2_READOUT_COUNT: std::fprintf(f, " ;\n    lv2:portProperty lv2:integer"); break;
    default: break;
  }
}

static void row_port(FILE *f, int row) {
  const host_param &h = host_params[row];
  const int kind = engine_params[row].kind;
  const bool input = lv2_row_is_input(row);
  std::fprintf(f, " ;\n  lv2:port [ a %s , lv2:ControlPort ; lv2:index %d ; lv2:symbol \"%s\" ; lv2:name %s ;\n",
               input ? "lv2:InputPort" : "lv2:OutputPort", lv2_row_port(row), h.key, quoted(h.label).c_str());
  std::fprintf(f, "    lv2:minimum %s ; lv2:maximum %s", number(lv2_row_port_min(row)).c_str(),
               number(lv2_row_port_max(row)).c_str());
  if (input) {
    double def = h.momentary ? 0.0 : lv2_port_from_normalised(row, h.default_value);
    std::fprintf(f, " ; lv2:default %s", number(def).c_str());
  }
  if (lv2_row_is_enumeration(row)) {
    const char *const *labels = h.steps > 0 ? h.step_labels : curve_labels;
    std::fprintf(f, " ;\n    lv2:portProperty lv2:integer , lv2:enumeration");
    for (int i = 0; i <= (int)lv2_row_port_max(row); ++i) scale_point(f, labels[i], i);
  } else if (lv2_row_is_natural(row)) {
    natural_unit(f, row);
  } else if (kind == PARAM_SWITCH) {
    std::fprintf(f, " ;\n    lv2:portProperty lv2:toggled");
  } else if (kind == PARAM_TRIGGER) {
    std::fprintf(f, " ;\n    lv2:portProperty lv2:toggled , pprops:trigger");
  } else {
    readout_unit(f, row);
  }
  std::fprintf(f, " ]");
}

static FILE *open_in(const std::string &dir, const char *name) {
  std::string path = dir + "/" + name;
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) std::perror(path.c_str());
  return f;
}

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: tandor-lv2-ttl <bundle folder> [ui module]\n");
    return 2;
  }
  FILE *m = open_in(argv[1], "manifest.ttl");
  if (!m) return 1;
  std::fprintf(m,
               "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
               "<" TANDOR_LV2_URI ">\n"
               "  a lv2:Plugin ;\n"
               "  lv2:binary <" TANDOR_LV2_MODULE "> ;\n"
               "  rdfs:seeAlso <nolk-tandor.ttl> .\n");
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
               "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
               "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
               "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
               "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
               "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
               "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n"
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
  if (argc == 3) std::fprintf(f, "  ui:ui <" TANDOR_LV2_URI "#ui> ;\n");
  fixed_ports(f);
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
  return std::fclose(f) == 0 ? 0 : 1;
}
