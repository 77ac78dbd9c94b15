-- Headless Ardour session at 44100 Hz: a stereo track with Ardour's own sine
-- generator and the VST2 module behind it. With "Phase Inv" on and "EQ On"
-- off, the rest of the default chain is transparent, so the output must be
-- -input within 16-bit quantisation, with no delay (the module reports none
-- and the bounce hands it whole multiples of 128 frames).
-- Environment: TANDOR_SESSION_DIR.

local here = debug.getinfo (1, "S").source:match ("^@(.*/)")
local S = dofile (here .. "../vst3_host/ardour_session_lib.lua")

local dir = assert (os.getenv ("TANDOR_SESSION_DIR"), "TANDOR_SESSION_DIR")
local rate = 44100
local frames = rate
local skip = rate // 10 -- generator gain ramp, stage fades, region fades

local track = S.new_session (dir, "tandor_vst2", rate)
local gen = S.add_generator (track, "SinGen")
local proc, plug = S.add_plugin (track, "NOLK Tandor", ARDOUR.PluginType.LXVST, "scan or LXVST_PATH")

local count = plug:parameter_count ()
print ("parameters", count, "latency", proc:signal_latency ())
assert (count == 86, "parameter count " .. count)
assert (proc:signal_latency () == 0, "latency")
assert (plug:parameter_label (2) == "Phase Inv", "row 2 is " .. plug:parameter_label (2))
assert (plug:parameter_label (14) == "EQ On", "row 14 is " .. plug:parameter_label (14))

ARDOUR.LuaAPI.usleep (300000)
for _, p in ipairs ({ { 2, 1 }, { 14, 0 } }) do S.set_param (proc, p[1], p[2], "row " .. p[1]) end
ARDOUR.LuaAPI.usleep (300000)

local ref = S.bounce_reference (track, proc, gen, frames)
local out = S.bounce (track, proc, frames, "processed")

local ok = true
for ch = 0, 1 do
	local x = S.read_channel (ref, ch, frames)
	local y = S.read_channel (out, ch, frames)
	local level, worst = 0, 0
	for i = skip + 1, frames - skip do
		level = math.max (level, math.abs (x[i]))
		worst = math.max (worst, math.abs (y[i] + x[i]))
	end
	print (string.format ("channel %d: input peak %.4f, largest |output + input| %.3g (%.2f LSB)",
	                      ch, level, worst, worst * 32768))
	if level < 0.05 or worst > 1 / 32768 then ok = false end
end

close_session ()
assert (ok, "phase inversion check failed")
print ("TANDOR VST2 SESSION PASSED")
