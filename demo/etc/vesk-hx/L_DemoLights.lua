-- The demo plug-in's own Lua, one state for the whole plug-in: the request
-- data_request?id=hr_demo_lights tells how the demo's lights are.
local SWITCH = "urn:upnp-org:serviceId:SwitchPower1"
local DIMMING = "urn:upnp-org:serviceId:Dimming1"
local LAMP, DIMMER = 1, 2

local function onoff(device)
  return hubl.variable_get(SWITCH, "Status", device) == "1" and "on" or "off"
end

function demo_lights_request(lul_request, lul_parameters, lul_outputformat)
  local level = hubl.variable_get(DIMMING, "LoadLevelStatus", DIMMER) or "0"
  return "Floor Lamp: " .. onoff(LAMP) .. ", Ceiling Light: " .. onoff(DIMMER) .. " at " .. level .. "%"
end

hubl.register_handler("demo_lights_request", "demo_lights")
