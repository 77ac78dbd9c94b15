-- Headless Ardour session: a stereo track with the test-signal generator and
-- NOLK Tandor behind it. Every stage is switched off except phase inversion
-- with "Phase Inv" on, so the Engine must give output = -input (16-bit
-- quantised). The generator output is bounced first as the reference, then
-- replayed from the playlist through the plug-in and bounced again (the
-- region's short fades at both ends are left out of the comparison).
-- Environment: TANDOR_SESSION_DIR, TANDOR_RATE, TANDOR_LATENCY.

local here = debug.getinfo (1, "S").source:match ("^@(.*/)")
local S = dofile (here .. "ardour_session_lib.lua")

local dir, rate, want_latency = S.session_env ()
local frames = rate        -- one second
local skip = rate // 10    -- stage cross-fades, filter start-up, region fades
local limit_db = -50       -- resampling and 16-bit quantisation stay far below

local track = S.new_session (dir, "tandor", rate)
local gen = S.add_generator (track, "Tandor Test Signal")
local proc, plug = S.add_plugin (track, "NOLK Tandor", ARDOUR.PluginType.VST3, "scan or VST3_PATH")

local function set_param (label, value) S.set_param (proc, S.find_param (plug, label), value, label) end

-- Let the session run before touching parameters, then let it settle.
ARDOUR.LuaAPI.usleep (300000)
for _, label in ipairs (S.stage_switches) do set_param (label, 0) end
set_param ("Phase On", 1)
set_param ("Phase Inv", 1)
ARDOUR.LuaAPI.usleep (300000)

local latency = S.check_latency (proc, want_latency)
local ref = S.bounce_reference (track, proc, gen, frames)
local out = S.bounce (track, proc, frames, "processed")
local ok = S.phase_inverted (ref, out, frames, skip, latency, limit_db)

close_session ()
assert (ok, "phase inversion check failed")
print ("TANDOR SESSION PASSED")
