-- Headless Ardour session with NOLK Tandor as an LV2 plug-in, in two runs of
-- ardour7-lua (two processes):
--   TANDOR_MODE=save: a stereo track with the test-signal generator and the
--     plug-in; every input control port must be visible, a few with the
--     ranges, defaults and scales of their units; every stage off but
--     phase inversion, plus a few settings that do not touch the sound; the
--     latency must be the chain's; the bounce through it must be -input; the
--     session is saved.
--   TANDOR_MODE=load: the saved session, reopened: every setting is back and
--     the bounce is again -input.
-- Environment: TANDOR_SESSION_DIR, TANDOR_RATE, TANDOR_LATENCY, TANDOR_MODE.

local here = debug.getinfo (1, "S").source:match ("^@(.*/)")
local S = dofile (here .. "../vst3_host/ardour_session_lib.lua")

local dir, rate, want_latency = S.session_env ()
local mode = assert (os.getenv ("TANDOR_MODE"), "TANDOR_MODE")
local uri = "https://nolk.audio/plugins/tandor"
local frames = rate
local skip = rate // 10
local limit_db = -50

-- Port values in the ports' units: Width in %, Comp Ratio as n:1.
local kept = { ["Width"] = 25, ["LP Slope"] = 3, ["EQ Mode"] = 0, ["Comp Ratio"] = 4, ["Phase Inv"] = 1 }

local track, proc, gen
if mode == "save" then
	track = S.new_session (dir, "tandor", rate)
	gen = S.add_generator (track, "Tandor Test Signal")
	proc = S.add_plugin (track, uri, ARDOUR.PluginType.LV2, "LV2_PATH")
else
	assert (load_session (dir, "tandor"), "load_session")
	track = Session:route_by_name ("strip"):to_track ()
	assert (not track:isnil (), "track")
	gen = track:nth_plugin (0)
	proc = track:nth_plugin (1)
	assert (not proc:isnil (), "plug-in missing after reopening")
end
local plug = proc:to_insert ():plugin (0)
assert (plug:unique_id () == uri, "plug-in is " .. plug:unique_id ())

-- Ardour numbers a processor's parameters over the control ports only.
local function param_index (label)
	local n = 0
	for i = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_control (i) then
			if plug:parameter_label (i) == label then
				assert (plug:parameter_is_input (i), label .. " is no input")
				return n
			end
			n = n + 1
		end
	end
	error ("no parameter " .. label)
end
local function get_param (label) return ARDOUR.LuaAPI.get_processor_param (proc, param_index (label)) end
local function set_param (label, value) S.set_param (proc, param_index (label), value, label) end

ARDOUR.LuaAPI.usleep (300000)
if mode == "save" then
	local inputs = 0
	for i = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_input (i) and plug:parameter_is_control (i) then inputs = inputs + 1 end
	end
	print ("input control ports", inputs)
	assert (inputs >= 54, "input control ports visible: " .. inputs)
	-- What Ardour's generic controls take from the Turtle: ranges in the
	-- ports' units, defaults, logarithmic scales.
	local function descriptor (label)
		for i = 0, plug:parameter_count () - 1 do
			if plug:parameter_is_control (i) and plug:parameter_label (i) == label then
				local _, t = plug:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
				return t[2]
			end
		end
		error ("no parameter " .. label)
	end
	for _, w in ipairs ({ { "In Gain", -100, 24, 0, false }, { "Bass Freq", 40, 400, 100.475, true },
	                      { "Comp Ratio", 1, 20, 1, true }, { "Gate Thr", -80, 0, -80, false } }) do
		local d = descriptor (w[1])
		print (w[1], d.lower, d.upper, d.normal, d.logarithmic)
		assert (math.abs (d.lower - w[2]) < 1e-3 and math.abs (d.upper - w[3]) < 1e-3, w[1] .. " range")
		assert (math.abs (d.normal - w[4]) < 1e-3, w[1] .. " default " .. tostring (d.normal))
		assert (d.logarithmic == w[5], w[1] .. " logarithmic")
	end
	for _, label in ipairs (S.stage_switches) do set_param (label, 0) end
	set_param ("Phase On", 1)
	for label, value in pairs (kept) do set_param (label, value) end
	ARDOUR.LuaAPI.usleep (300000)
else
	for _, label in ipairs (S.stage_switches) do
		assert (get_param (label) == 0, label .. " restored as " .. tostring (get_param (label)))
	end
	for label, value in pairs (kept) do
		assert (math.abs (get_param (label) - value) < 1e-6, label .. " restored as " .. tostring (get_param (label)))
	end
	print ("settings restored")
end

local latency = S.check_latency (proc, want_latency)

-- Reference: the generator alone, replayed from the playlist through the
-- plug-in; the reopened session replays the same region.
local ref
if mode == "save" then
	ref = S.bounce_reference (track, proc, gen, frames)
else
	for r in track:playlist ():region_list ():iter () do ref = r end
	assert (ref and not ref:isnil (), "reference region missing after reopening")
	assert (not gen:active (), "generator active after reopening")
end
local out = S.bounce (track, proc, frames, "processed_" .. mode)
local ok = S.phase_inverted (ref, out, frames, skip, latency, limit_db)
assert (ok, "phase inversion check failed")
if mode == "save" then Session:save_state ("", false, false, false, false, false) end
close_session ()
print ("TANDOR SESSION PASSED")
