// Writes the bundle's manifest.ttl and the plug-in's Turtle description
// (ports, ranges, defaults, list labels) from the parameter table, with the
// X11 UI when its module path (relative to the bundle) is given:
// tandor-lv2-ttl <bundle folder> [ui module].
#include <cstdio>
#include <string>

#include "engine/params.h"
#include "lv2/lv2_ports.h"

static std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string s = buf;
  while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  return s;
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
  if (h.units && h.units[0]) std::fprintf(f, " ; units:symbol %s", quoted(h.units).c_str());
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
