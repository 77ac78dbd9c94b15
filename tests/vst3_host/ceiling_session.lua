-- Headless Ardour session: the test-signal generator into NOLK Tandor with
-- the maximizer driven 30 dB into its 0 dBFS ceiling. At a converted session
-- rate the rebuilt waveform peaks between the Engine's samples; the bounced
-- output must still hold no sample above the ceiling, while the limiter
-- keeps it near full scale.
-- Environment: TANDOR_SESSION_DIR, TANDOR_RATE, TANDOR_LATENCY.

local here = debug.getinfo (1, "S").source:match ("^@(.*/)")
local S = dofile (here .. "ardour_session_lib.lua")

local dir, rate, want_latency = S.session_env ()
local frames = rate        -- one second

local track = S.new_session (dir, "tandor", rate)
S.add_generator (track, "Tandor Test Signal")
local proc, plug = S.add_plugin (track, "NOLK Tandor", ARDOUR.PluginType.VST3, "scan or VST3_PATH")

local function set_param (label, value)
	assert (ARDOUR.LuaAPI.set_processor_param (proc, S.find_param (plug, label), value), "set " .. label)
end

ARDOUR.LuaAPI.usleep (300000)
set_param ("Max On", 1)
set_param ("Max Thresh", 0)    -- -30 dB: the input driven by 30 dB
set_param ("Max Attack", 0)    -- fastest attack: peaks go to the hard clip
set_param ("Max Output", 1)    -- ceiling 0 dBFS
ARDOUR.LuaAPI.usleep (300000)

S.check_latency (proc, want_latency)
local out = S.bounce (track, proc, frames, "limited")

local largest = 0
for ch = 0, 1 do
	for _, v in ipairs (S.read_channel (out, ch, frames)) do largest = math.max (largest, math.abs (v)) end
end
print (string.format ("largest output sample %.6f (%+.3f dBFS)", largest, 20 * math.log (largest, 10)))

close_session ()
assert (largest > 0.9, "the driven maximizer should reach near full scale")
assert (largest <= 1.0, "output above the 0 dBFS ceiling")
print ("TANDOR SESSION PASSED")
