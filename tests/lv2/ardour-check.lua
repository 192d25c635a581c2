-- Lumora inside Ardour, headless: run by ardour-check.sh through ardour7-lua, one step per process.
--   ardour7-lua ardour-check.lua create SESSION_DIR NAME
--       new 48 kHz session, a stereo track with the Lumora LV2 on it; checks the defaults Ardour
--       shows, sets Mix 100 and HPF 120 through Ardour's API and saves.
--   ardour7-lua ardour-check.lua export SESSION_DIR NAME OUT_DIR SAMPLES lv2|vst3
--       loads the session (where ardour-check.sh has put the test file on the track), checks the
--       saved values came back, and exports the master bus as float WAVs into OUT_DIR:
--       lv2: hpf120-1.wav at the saved settings, then off-1.wav and off-2.wav with HPF Off;
--       vst3: the LV2 replaced by the Lumora VST3 at Mix 100, HPF Off: off-1.wav and off-2.wav.
-- Prints "PASS ...", "FAIL ..." and "INFO ..." lines; the shell script counts them.

io.stdout:setvbuf("line")

local LV2_URI = "https://talven.audio/plugins/lumora"
local EXPORT_PRESET = "ea6affab-3c35-480b-a659-b896fcac428b" -- written by ardour-check.sh
local TOLERANCE = 1e-6

local function pass(msg) print("PASS " .. msg) end
local function fail(msg) print("FAIL " .. msg) end
local function info(msg) print("INFO " .. msg) end
local function near(a, b) return math.abs(a - b) <= TOLERANCE * math.max(1, math.abs(b)) end

-- Ardour only lists the dummy backend when asked to; it needs no sound card and can freewheel.
local function start_engine()
	ARDOUR.config():set_hide_dummy_backend(false)
	assert(not AudioEngine:set_backend("None (Dummy)", "", ""):isnil(), "no dummy backend")
end

-- The plug-in's control ports (LV2) or parameters (VST3) by name, as Ardour numbers them.
local function controls(proc)
	local plug = proc:to_insert():plugin(0)
	local map, n = {}, 0
	while true do
		local id, refs = plug:nth_parameter(n, false)
		if not refs[2] then break end
		map[plug:parameter_label(id)] = { which = n, id = id, input = plug:parameter_is_input(id) }
		n = n + 1
	end
	return map
end

-- Two views of one control: the plug-in's parameter as Ardour reads it back (LuaAPI), and the
-- automation control that Ardour's mixer strip and generic editor show.
local function views(proc, c)
	local plugin_value, refs = ARDOUR.LuaAPI.get_processor_param(proc, c.which, false)
	assert(refs[3], "no parameter " .. c.which)
	local ac = proc:to_automatable():automation_control(
		Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, c.id), false)
	return plugin_value, ac:get_value(), ac:desc()
end

local function expect(proc, ctl, label, wanted, what)
	local c = ctl[label]
	if not c then
		fail(what .. ": Ardour shows no control named " .. label)
		return
	end
	local p, a = views(proc, c)
	local msg = string.format("%s: %s = %g (plug-in) / %g (automation control), expected %g",
		what, label, p, a, wanted)
	if near(p, wanted) and near(a, wanted) then pass(msg) else fail(msg) end
end

local function set(proc, ctl, label, value)
	assert(ARDOUR.LuaAPI.set_processor_param(proc, ctl[label].which, value),
		"Ardour refused " .. label .. " = " .. value)
end

local function the_track(session)
	local track = session:get_tracks():front()
	assert(not track:isnil(), "no track")
	return track
end

local function latency_check(what, proc, track)
	-- The plug-in reports 4095 samples at 44.1 and 48 kHz; Ardour must see it on the insert.
	local msg = string.format("%s: latency Ardour sees = %d (insert), %d (track), expected 4095",
		what, proc:signal_latency(), track:signal_latency())
	if proc:signal_latency() == 4095 then pass(msg) else fail(msg) end
end

local function create(dir, name)
	start_engine()
	local session = create_session(dir, name, 48000)
	assert(session, "could not create the session")

	local found = false
	for p in ARDOUR.LuaAPI.list_plugins():iter() do
		if p.unique_id == LV2_URI and p.type == ARDOUR.PluginType.LV2 then found = true end
	end
	if found then pass("Ardour lists the Lumora LV2 (" .. LV2_URI .. ")")
	else fail("Ardour does not list " .. LV2_URI .. " (LV2_PATH?)") end

	local track = session:new_audio_track(2, 2, nil, 1, "Lumora", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true):front()
	local proc = ARDOUR.LuaAPI.new_plugin(session, LV2_URI, ARDOUR.PluginType.LV2, "")
	assert(not proc:isnil(), "Ardour could not instantiate " .. LV2_URI)
	assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "could not add the plug-in")

	-- Check 1: a fresh instance shows its defaults, with the ranges and laws of its ports.
	local ctl = controls(proc)
	for _, d in ipairs({ { "HPF", 25 }, { "LPF", 16000 }, { "Mix", 0 }, { "Output", 0 } }) do
		expect(proc, ctl, d[1], d[2], "defaults")
	end
	for _, label in ipairs({ "HPF", "LPF", "Mix", "Output" }) do
		local _, _, desc = views(proc, ctl[label])
		info(string.format("%s: range %g .. %g, normal %g, logarithmic %s", label, desc.lower, desc.upper,
			desc.normal, tostring(desc.logarithmic)))
	end
	local msg = "defaults: the insert is enabled (lv2:enabled port taken as Ardour's bypass)"
	if proc:to_insert():enabled() then pass(msg) else fail(msg) end
	latency_check("defaults", proc, track)

	-- Check 2, first half: change two controls through Ardour and keep them in the session.
	set(proc, ctl, "Mix", 100)
	set(proc, ctl, "HPF", 120)
	expect(proc, ctl, "Mix", 100, "after setting")
	expect(proc, ctl, "HPF", 120, "after setting")
	session:save_state("", false, false, false, false, false)
	close_session()
end

local function export_to(session, folder, name, samples)
	local export = session:simple_export()
	assert(export:set_preset(EXPORT_PRESET), "export preset not found")
	export:set_folder(folder)
	export:set_name(name)
	export:set_range(0, samples)
	local ok = export:run_export()
	if ok then info("exported " .. folder .. "/" .. name .. ".wav")
	else fail("export of " .. name .. " failed") end
end

local function export(dir, name, folder, samples, format)
	start_engine()
	local session = load_session(dir, name)
	assert(session, "could not load the session")
	local track = the_track(session)
	local proc = track:nth_plugin(0)
	assert(not proc:isnil(), "the plug-in is missing after loading")

	-- Check 2, second half: what was saved came back in this new process.
	local ctl = controls(proc)
	expect(proc, ctl, "Mix", 100, "reloaded")
	expect(proc, ctl, "HPF", 120, "reloaded")
	expect(proc, ctl, "LPF", 16000, "reloaded")
	expect(proc, ctl, "Output", 0, "reloaded")
	latency_check("reloaded", proc, track)
	local region = track:playlist():region_list():front()
	assert(not region:isnil(), "no region on the track")
	info(string.format("region: %d samples from sample %d", region:length():samples(), region:position():samples()))

	if format == "lv2" then
		export_to(session, folder, "hpf120-1", samples)
		set(proc, ctl, "HPF", 25)
	else
		-- The VST3 in the LV2's place. Ardour shows VST3 parameters normalised to 0..1, so
		-- Mix 100 (the top of -100 .. 100) is 1; HPF stays at its default, Off.
		local vst3
		for p in ARDOUR.LuaAPI.list_plugins():iter() do
			if p.name == "Lumora" and p.type == ARDOUR.PluginType.VST3 then vst3 = p end
		end
		if not vst3 then
			fail("Ardour does not list the Lumora VST3 (VST3_PATH and scan?)")
			close_session()
			return
		end
		track:remove_processor(proc, nil, true)
		proc = ARDOUR.LuaAPI.new_plugin(session, vst3.unique_id, vst3.type, "")
		assert(not proc:isnil(), "Ardour could not instantiate the VST3")
		assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "could not add the VST3")
		ctl = controls(proc)
		expect(proc, ctl, "HPF", 0, "VST3 defaults (normalised)")
		expect(proc, ctl, "Mix", 0.5, "VST3 defaults (normalised)")
		set(proc, ctl, "Mix", 1)
		latency_check("VST3", proc, track)
	end
	export_to(session, folder, "off-1", samples)
	export_to(session, folder, "off-2", samples)
	close_session()
end

local mode = arg[1]
if mode == "create" then
	create(arg[2], arg[3])
elseif mode == "export" then
	export(arg[2], arg[3], arg[4], tonumber(arg[5]), arg[6])
else
	error("usage: ardour-check.lua create DIR NAME | export DIR NAME OUT_DIR SAMPLES lv2|vst3")
end
