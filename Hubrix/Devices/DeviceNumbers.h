// Numbers of the device model that every network and the engine compare: the device categories
// (a device's category_num), the maker ids a device reports (its manufacturer id) and the result
// codes an action answers with. The values are those stored in user data and sent by devices;
// they get names here, never new values.
#ifndef HUBRIX_DEVICES_DEVICENUMBERS_H
#define HUBRIX_DEVICES_DEVICENUMBERS_H

namespace HX
{

// A device's category number (g_DeviceCategoryName holds the display texts, indexed by these).
enum DeviceCategory
{
    CATEGORY_NONE = 0,
    CATEGORY_INTERFACE = 1,
    CATEGORY_DIMMABLE_SWITCH = 2,
    CATEGORY_SWITCH = 3,
    CATEGORY_SENSOR = 4,
    CATEGORY_THERMOSTAT = 5,
    CATEGORY_CAMERA = 6,
    CATEGORY_DOOR_LOCK = 7,
    CATEGORY_WINDOW_COVERING = 8,
    CATEGORY_REMOTE = 9,
    CATEGORY_IR_TX = 10,
    CATEGORY_GENERIC_IO = 11,
    CATEGORY_GENERIC_SENSOR = 12,
    CATEGORY_SERIAL_PORT = 13,
    CATEGORY_SCENE_CONTROLLER = 14,
    CATEGORY_AV = 15,
    CATEGORY_HUMIDITY_SENSOR = 16,
    CATEGORY_TEMPERATURE_SENSOR = 17,
    CATEGORY_LIGHT_SENSOR = 18,
    CATEGORY_ZWAVE = 19,
    CATEGORY_INSTEON = 20,
    CATEGORY_POWER_METER = 21,
    CATEGORY_ALARM_PANEL = 22,
    CATEGORY_ALARM_AREA = 23,
    CATEGORY_SIREN = 24,
    CATEGORY_WEATHER = 25,
    CATEGORY_LIGHT_CONTROLLER = 26,
    CATEGORY_APPLIANCE = 27,
    CATEGORY_UV_SENSOR = 28,
    CATEGORY_MOUSE_TRAP = 29,
    CATEGORY_COUNT = 30  // size of the category-name table (index 0 unused)
};

// Maker ids as a device reports them (manufacturer id); only the ones the code treats apart.
enum ManufacturerId
{
    MAKER_UNKNOWN = 0x0000,  // no manufacturer report yet
    MAKER_ACT = 0x0001,
    MAKER_DANFOSS = 0x0002,
    MAKER_INTERMATIC = 0x0005,
    MAKER_RCS = 0x0010,
    MAKER_COOPER = 0x001A,
    MAKER_LEVITON = 0x001D,
    MAKER_HONEYWELL = 0x0039,
    MAKER_IR_SECURITY = 0x003B,
    MAKER_NOVAR_EDS = 0x0040,
    MAKER_DUEWI = 0x0064,
    MAKER_INNOVUS = 0x0077,
    MAKER_MERTEN = 0x007A,
    MAKER_AEON = 0x0086,
    MAKER_WINTOP_KEYPAD = 0x008A,  // keypads and switches that behave like the Wintop ones
    MAKER_TRANE = 0x008B,
    MAKER_BLACK_DECKER = 0x0090,
    MAKER_WINTOP = 0x0097,
    MAKER_VISION = 0x0109,
    MAKER_POLY_CONTROL = 0x010E,
    MAKER_FIBAR = 0x010F,
    MAKER_ASSA = 0x0129,
    MAKER_GOAP = 0x0159,
    MAKER_THERMOSTAT_0239 = 0x0239,  // thermostats with Basic-driven energy modes
    MAKER_REMOTEC = 0x5254
};

// Result codes an action request answers with (its error code).
enum ActionErrorCode
{
    ACTION_OK = 0,
    ACTION_BAD_REQUEST = 401,        // device, service, scene or argument missing or bad
    ACTION_NOT_IMPLEMENTED = 501,    // "No implementation", "Internal Error"
    ACTION_NOT_HANDLED = -115,       // "Device does not handle service/action"
    ACTION_NOT_READY = -116,         // the device's network is not ready or has a problem
    ACTION_REFUSED = -911            // refused: device not ready, comm failure, a rule or the device says no
};

}  // namespace HX

#endif
