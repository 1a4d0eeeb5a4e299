// bt_uuid_t: a Bluetooth UUID in its 16-, 32- or 128-bit form, with the text conversions the GATT
// client and the Bluetooth engine use.
#ifndef PLATFORM_GATT_UUID_H
#define PLATFORM_GATT_UUID_H

#include <stddef.h>
#include <stdint.h>

// Longest UUID text: 36 characters of the 128-bit form.
#define MAX_LEN_UUID_STR 37

typedef struct
{
    enum
    {
        BT_UUID_UNSPEC = 0,
        BT_UUID16 = 16,
        BT_UUID32 = 32,
        BT_UUID128 = 128,
    } type;
    union
    {
        uint16_t u16;
        uint32_t u32;
        uint8_t u128[16];  // big-endian: the order the text is written in
    } value;
} bt_uuid_t;

// Fills uuid from "180d" or "0x180d" (16 bits), "0000180d" (32 bits) or the dashed 128-bit form
// (either case). 0, or -EINVAL for any other text.
int bt_string_to_uuid(bt_uuid_t* uuid, const char* string);

// Writes the UUID in its own form: 4 or 8 lower-case hexadecimal digits, or the dashed 128-bit
// form in lower case. 0, or a negative errno when the type is unknown or str is too short.
int bt_uuid_to_string(const bt_uuid_t* uuid, char* str, size_t n);

void bt_uuid16_create(bt_uuid_t* uuid, uint16_t value);
void bt_uuid32_create(bt_uuid_t* uuid, uint32_t value);
void bt_uuid128_create(bt_uuid_t* uuid, const uint8_t value[16]);

// The 128-bit form (16- and 32-bit UUIDs are placed in the Bluetooth base UUID).
void bt_uuid_to_uuid128(const bt_uuid_t* src, bt_uuid_t* dst);

// 0 when both stand for the same UUID, whatever their forms.
int bt_uuid_cmp(const bt_uuid_t* a, const bt_uuid_t* b);

// The 128-bit text form (lower case) of any UUID, into str of at least MAX_LEN_UUID_STR bytes.
void bt_uuid_to_string128(const bt_uuid_t* uuid, char* str, size_t n);

#endif
