-- Lumora inside Ardour 7, headless: the steps of ardour-check.sh, one Ardour process each.
--   ardour7-lua ardour-check.lua create SESSION_DIR NAME
--       a new 48 kHz session with a stereo track "Lumora" and the Lumora LV2 on it; checks the
--       defaults Ardour shows, sets Mix 100 and HPF 120 through Ardour's API, saves.
--   ardour7-lua ardour-check.lua export SESSION_DIR NAME OUT_DIR OUT_NAME SAMPLES FORMAT SETTING [report]
--       loads the session (ardour-check.sh has put the test file on the track by then), checks
--       what was saved came back, and exports the master bus, SAMPLES long, as a float WAV.
--       FORMAT: lv2, or vst3 (the Lumora VST3 takes the LV2's place, at Mix 100).
--       SETTING: hpf120 (as saved), off (HPF back to Off) or bypass (HPF Off, the insert
--       switched off with Ardour's enable button, which drives the plug-in's own bypass).
--       With "report" the reload checks print their PASS lines; otherwise only failures.
--   ardour7-lua ardour-check.lua state-save SESSION_DIR NAME FORMAT SEED
--       a new session with the Lumora LV2 or VST3 (FORMAT) on a stereo track; moves each of its
--       four controls as a user's knob does, to places drawn from SEED (the corners crossed,
--       which the octave rule does not allow, at even seeds), lets the engine run, prints what
--       Ardour shows and saves.
--   ardour7-lua ardour-check.lua state-load SESSION_DIR NAME
--       loads that session in a new process and prints what Ardour shows.
--       Both print one line "SHOWN label=plug-in/automation ...", which ardour-check.sh compares.
-- In Ardour 7.3 a second export in one process writes an empty file if it reuses the export
-- object and crashes more often than not if it makes a new one: each export is a process.
-- Prints "PASS ...", "FAIL ..." and "INFO ..." lines, which the shell script counts.

io.stdout:setvbuf("line")

local LV2_URI = "https://talven.audio/plugins/lumora"
local EXPORT_PRESET = "ea6affab-3c35-480b-a659-b896fcac428b" -- written by ardour-check.sh
local LATENCY = 4095 -- samples, at 44.1 and 48 kHz

local quiet = false
local function pass(msg) if not quiet then print("PASS " .. msg) end end
local function fail(msg) print("FAIL " .. msg) end
local function info(msg) if not quiet then print("INFO " .. msg) end end
local function near(a, b) return math.abs(a - b) <= 1e-6 * math.max(1, math.abs(b)) end
local function check(ok, msg) if ok then pass(msg) else fail(msg) end end

-- Ardour lists its dummy backend only when asked to; it needs no sound card and can freewheel.
local function start_engine()
	ARDOUR.config():set_hide_dummy_backend(false)
	assert(not AudioEngine:set_backend("None (Dummy)", "", ""):isnil(), "no dummy backend")
end

local function find_plugin(type, match)
	for p in ARDOUR.LuaAPI.list_plugins():iter() do
		if p.type == type and match(p) then return p end
	end
end

-- The plug-in's control ports (LV2) or parameters (VST3) by name, as Ardour numbers them.
local function controls(proc)
	local plug = proc:to_insert():plugin(0)
	local map, n = {}, 0
	while true do
		local id, refs = plug:nth_parameter(n, false)
		if not refs[2] then break end
		map[plug:parameter_label(id)] = { which = n, id = id }
		n = n + 1
	end
	return map
end

-- Two views of a control: the plug-in's parameter as Ardour reads it back, and the automation
-- control that Ardour's mixer strip and generic plug-in editor show.
local function views(proc, c)
	local plugin_value, refs = ARDOUR.LuaAPI.get_processor_param(proc, c.which, false)
	assert(refs[3], "no parameter " .. c.which)
	local ac = proc:to_automatable():automation_control(
		Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, c.id), false)
	return plugin_value, ac:get_value()
end

local function expect(proc, ctl, label, wanted, what)
	if not ctl[label] then
		fail(what .. ": Ardour shows no control named " .. label)
		return
	end
	local p, a = views(proc, ctl[label])
	check(near(p, wanted) and near(a, wanted), string.format(
		"%s: %s = %g (plug-in) / %g (automation control), expected %g", what, label, p, a, wanted))
end

local function set(proc, ctl, label, value)
	assert(ARDOUR.LuaAPI.set_processor_param(proc, ctl[label].which, value),
		"Ardour refused " .. label .. " = " .. value)
end

local function expect_latency(what, proc)
	check(proc:signal_latency() == LATENCY, string.format("%s: Ardour sees a latency of %d samples, expected %d",
		what, proc:signal_latency(), LATENCY))
end

local function create(dir, name)
	start_engine()
	local session = create_session(dir, name, 48000)
	assert(session, "could not create the session")
	check(find_plugin(ARDOUR.PluginType.LV2, function(p) return p.unique_id == LV2_URI end),
		"Ardour lists the Lumora LV2 " .. LV2_URI)

	local track = session:new_audio_track(2, 2, nil, 1, "Lumora", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true):front()
	local proc = ARDOUR.LuaAPI.new_plugin(session, LV2_URI, ARDOUR.PluginType.LV2, "")
	assert(not proc:isnil(), "Ardour could not instantiate " .. LV2_URI)
	assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "could not add the plug-in")

	-- Check 1: a fresh instance shows its defaults.
	local ctl = controls(proc)
	for _, d in ipairs({ { "HPF", 25 }, { "LPF", 16000 }, { "Mix", 0 }, { "Output", 0 } }) do
		expect(proc, ctl, d[1], d[2], "defaults")
	end
	check(proc:to_insert():enabled(), "defaults: the insert is enabled (the lv2:enabled port is Ardour's bypass)")
	expect_latency("defaults", proc)
	-- How Ardour presents the ports: ranges, laws, steps and the "Off" ends.
	local plug = proc:to_insert():plugin(0)
	for _, label in ipairs({ "HPF", "LPF", "Mix", "Output" }) do
		local _, refs = plug:get_parameter_descriptor(ctl[label].id, ARDOUR.ParameterDescriptor())
		local d = refs[2]
		local points = {}
		for text, value in pairs(ARDOUR.LuaAPI.desc_scale_points(d)) do
			points[#points + 1] = string.format("%s = %g", text, value)
		end
		info(string.format("%s: %g .. %g, default %g, %s, step %g%s", label, d.lower, d.upper, d.normal,
			d.logarithmic and "logarithmic" or "linear", d.smallstep,
			#points > 0 and ", scale points " .. table.concat(points, ", ") or ""))
		if label == "HPF" or label == "LPF" then
			local off = ARDOUR.LuaAPI.desc_scale_points(d)["Off"]
			local at = label == "HPF" and 25 or 16000
			check(off and near(off, at), string.format("defaults: Ardour labels %s %g as Off", label, at))
		end
	end

	-- Check 2, first half: change two controls through Ardour and keep them in the session.
	set(proc, ctl, "Mix", 100)
	set(proc, ctl, "HPF", 120)
	expect(proc, ctl, "Mix", 100, "after setting")
	expect(proc, ctl, "HPF", 120, "after setting")
	session:save_state("", false, false, false, false, false)
end

local function export(dir, name, folder, out_name, samples, format, setting)
	start_engine()
	local session = load_session(dir, name)
	assert(session, "could not load the session")
	local track = session:route_by_name("Lumora"):to_track()
	local proc = track:nth_plugin(0)
	assert(not proc:isnil(), "the plug-in is missing after loading")

	-- Check 2, second half: in this new process, what was saved came back.
	local ctl = controls(proc)
	expect(proc, ctl, "Mix", 100, "reloaded")
	expect(proc, ctl, "HPF", 120, "reloaded")
	expect(proc, ctl, "LPF", 16000, "reloaded")
	expect(proc, ctl, "Output", 0, "reloaded")
	expect_latency("reloaded", proc)
	local region
	for r in track:playlist():region_list():iter() do region = r end
	assert(region, "no region on the track")
	info(string.format("the track plays %d samples from sample %d", region:length():samples(),
		region:position():samples()))

	quiet = false -- from here on every check reports
	local what = string.format("%s %s", format, setting)
	if format == "vst3" then
		-- The VST3 in the LV2's place. Ardour shows VST3 parameters normalised to 0 .. 1:
		-- Mix 100, the top of -100 .. 100, is 1; HPF stays at its default, Off (0).
		local vst3 = find_plugin(ARDOUR.PluginType.VST3, function(p)
			return p.name == "Lumora" and p.path:find(os.getenv("VST3_PATH"), 1, true) == 1
		end)
		if not vst3 then
			fail("Ardour does not list the Lumora VST3")
			return
		end
		track:remove_processor(proc, nil, true)
		proc = ARDOUR.LuaAPI.new_plugin(session, vst3.unique_id, vst3.type, "")
		assert(not proc:isnil(), "Ardour could not instantiate the VST3")
		assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "could not add the VST3")
		ctl = controls(proc)
		expect(proc, ctl, "HPF", 0, what .. ": defaults, normalised")
		expect(proc, ctl, "Mix", 0.5, what .. ": defaults, normalised")
		set(proc, ctl, "Mix", 1)
		expect_latency(what, proc)
	elseif setting ~= "hpf120" then
		set(proc, ctl, "HPF", 25)
	end
	if setting == "bypass" then
		proc:to_insert():enable(false)
		check(not proc:to_insert():enabled(), what .. ": Ardour switched the insert off")
		if format == "lv2" then expect(proc, ctl, "Enabled", 0, what) end
		expect_latency(what .. ", bypassed", proc)
	end

	local export = session:simple_export()
	assert(export:set_preset(EXPORT_PRESET), "export preset not found")
	export:set_folder(folder)
	export:set_name(out_name)
	export:set_range(0, samples)
	check(export:run_export(), string.format("%s: Ardour exported %s/%s.wav", what, folder, out_name))
end

local STATE_CONTROLS = { "HPF", "LPF", "Mix", "Output" }

local function automation_control(proc, c)
	return proc:to_automatable():automation_control(
		Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, c.id), false)
end

local function shown(proc)
	local ctl, out = controls(proc), {}
	for _, label in ipairs(STATE_CONTROLS) do
		local p, a = views(proc, ctl[label])
		out[#out + 1] = string.format("%s=%.9g/%.9g", label, p, a)
	end
	return "SHOWN " .. table.concat(out, " ")
end

local function new_lumora(session, format)
	if format == "lv2" then
		return ARDOUR.LuaAPI.new_plugin(session, LV2_URI, ARDOUR.PluginType.LV2, "")
	end
	local vst3 = find_plugin(ARDOUR.PluginType.VST3, function(p)
		return p.name == "Lumora" and p.path:find(os.getenv("VST3_PATH"), 1, true) == 1
	end)
	assert(vst3, "Ardour does not list the Lumora VST3")
	return ARDOUR.LuaAPI.new_plugin(session, vst3.unique_id, vst3.type, "")
end

local function state_save(dir, name, format, seed)
	start_engine()
	local session = create_session(dir, name, 48000)
	assert(session, "could not create the session")
	local track = session:new_audio_track(2, 2, nil, 1, "Lumora", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true):front()
	local proc = new_lumora(session, format)
	assert(not proc:isnil(), "Ardour could not instantiate the Lumora " .. format)
	assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "could not add the plug-in")

	-- As a knob in Ardour's plug-in window moves them: anywhere in its travel, on the control's
	-- own law.
	math.randomseed(seed)
	local ctl = controls(proc)
	local plug = proc:to_insert():plugin(0)
	-- Every other session crosses the corners (the high-pass in the upper half of its travel,
	-- the low-pass in the lower half), which the octave rule does not allow.
	local function travel(label)
		local crossed = seed % 2 == 0
		if crossed and label == "HPF" then return 0.5 + 0.5 * math.random() end
		if crossed and label == "LPF" then return 0.5 * math.random() end
		return math.random()
	end
	for _, label in ipairs(STATE_CONTROLS) do
		local _, refs = plug:get_parameter_descriptor(ctl[label].id, ARDOUR.ParameterDescriptor())
		local d, x = refs[2], travel(label)
		local value = d.logarithmic and d.lower * (d.upper / d.lower) ^ x or d.lower + x * (d.upper - d.lower)
		automation_control(proc, ctl[label]):set_value(value, PBD.GroupControlDisposition.NoGroup)
	end
	-- The engine runs the plug-in meanwhile: whatever it reports back has arrived by the save.
	ARDOUR.LuaAPI.usleep(500000)
	print(shown(proc))
	session:save_state("", false, false, false, false, false)
end

local function state_load(dir, name)
	start_engine()
	local session = load_session(dir, name)
	assert(session, "could not load the session")
	local proc = session:route_by_name("Lumora"):to_track():nth_plugin(0)
	assert(not proc:isnil(), "the plug-in is missing after loading")
	ARDOUR.LuaAPI.usleep(500000)
	print(shown(proc))
end

local mode = arg[1]
if mode == "create" then
	create(arg[2], arg[3])
elseif mode == "state-save" then
	state_save(arg[2], arg[3], arg[4], tonumber(arg[5]))
elseif mode == "state-load" then
	state_load(arg[2], arg[3])
elseif mode == "export" then
	quiet = arg[9] ~= "report"
	export(arg[2], arg[3], arg[4], arg[5], tonumber(arg[6]), arg[7], arg[8])
else
	error("usage: ardour-check.lua create DIR NAME | export DIR NAME OUT_DIR OUT_NAME SAMPLES lv2|vst3 hpf120|off|bypass [report]"
		.. " | state-save DIR NAME lv2|vst3 SEED | state-load DIR NAME")
end

-- Let go of every track, plug-in and export before the session: one still held by Lua when the
-- session closes is destroyed at exit, after it, and reads freed memory (valgrind shows it).
collectgarbage()
collectgarbage()
close_session()
