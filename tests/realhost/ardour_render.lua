-- Run by ardour_render.sh inside ardour7-lua: makes a session in $VELMORA_RENDER_DIR
-- with one MIDI track playing Velmora, checks that the track offers Velmora's 20
-- automatable parameters by name, records one note through Ardour's virtual
-- keyboard, and saves two snapshots: "default", and "changed" with the instrument
-- parameter moved. Prints "render-lua: ok" when every step worked.

local dir = os.getenv("VELMORA_RENDER_DIR")
local titles = {
  "Instrument", "Decay Scale", "Damping", "Width", "Ombak Amt", "Ombak Rate", "Hardness", "Noise",
  "Decay", "Release", "Tuning", "Base Freq", "Level", "Position", "Vel Tone", "Size",
  "Fixed Velocity", "Velocity", "Note Map", "Root Note",
}

local function fail(text)
  print("render-lua: " .. text)
  close_session()
  os.exit(1)
end

ARDOUR.config():set_plugin_path_vst3(dir .. "/.vst3")
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session(dir .. "/session", "session", 48000)
if not s then
  print("render-lua: no session")
  os.exit(1)
end

local info = ARDOUR.LuaAPI.new_plugin_info("Velmora", ARDOUR.PluginType.VST3)
if info:isnil() then fail("Ardour does not know Velmora") end
local tracks = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                                ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "Velmora",
                                ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
if tracks:size() ~= 1 then fail("no track") end
local track = tracks:front()
local proc = track:nth_plugin(0)
if proc:isnil() or proc:display_name() ~= "Velmora" then fail("the track has no Velmora") end
local plugin = proc:to_insert():plugin(0)

-- The parameters Ardour offers for automation, by name and in order.
local found = {}
for i = 0, plugin:parameter_count() - 1 do
  if plugin:parameter_is_control(i) and plugin:parameter_is_input(i) then
    found[#found + 1] = plugin:parameter_label(i)
  end
end
if #found ~= #titles then fail("automatable parameters: " .. #found) end
for i, title in ipairs(titles) do
  if found[i] ~= title then fail("parameter " .. i .. " is " .. tostring(found[i])) end
end
print("render-lua: parameters " .. table.concat(found, ", "))

-- Record one note from the virtual keyboard.
local keyboard = nil
local _, ports = AudioEngine:get_ports(ARDOUR.DataType("midi"), ARDOUR.PortList())
for p in ports[2]:iter() do
  if p:name() == "x-virtual-keyboard" and p:sends_output() then keyboard = p:to_asyncmidiport() end
end
if not keyboard or keyboard:isnil() then fail("no virtual keyboard port") end
track:input():disconnect_all(nil)
track:input():midi(0):connect(keyboard:name())
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
s:maybe_enable_record(false)
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
local parser = ARDOUR.RawMidiParser()
local function send(bytes)
  for _, b in ipairs(bytes) do
    if parser:process_byte(b) then keyboard:write(parser:midi_buffer(), parser:buffer_size(), 0) end
  end
end
send({0x90, 60, 100})
ARDOUR.LuaAPI.usleep(400000)
send({0x80, 60, 0})
ARDOUR.LuaAPI.usleep(1500000)
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
local regions = 0
for _ in track:playlist():region_list():iter() do regions = regions + 1 end
if regions == 0 then fail("nothing was recorded") end

s:save_state("default", false, false, false, false, false)
-- "Instrument" from Gender (0) to Bell (9).
ARDOUR.LuaAPI.set_processor_param(proc, 0, 9)
-- The processor takes the change in its next process call; its state is saved after.
ARDOUR.LuaAPI.usleep(500000)
s:save_state("changed", false, false, false, false, false)
close_session()
print("render-lua: ok")
