#include "uuid.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace
{
// 00000000-0000-1000-8000-00805f9b34fb
const uint8_t kBaseUuid[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                               0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};

bool AllHex(const char* s, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (!isxdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

uint32_t ParseHex(const char* s, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; i++)
        v = (v << 4) | uint32_t(HexValue(s[i]));
    return v;
}
}  // namespace

void bt_uuid16_create(bt_uuid_t* uuid, uint16_t value)
{
    memset(uuid, 0, sizeof(*uuid));
    uuid->type = bt_uuid_t::BT_UUID16;
    uuid->value.u16 = value;
}

void bt_uuid32_create(bt_uuid_t* uuid, uint32_t value)
{
    memset(uuid, 0, sizeof(*uuid));
    uuid->type = bt_uuid_t::BT_UUID32;
    uuid->value.u32 = value;
}

void bt_uuid128_create(bt_uuid_t* uuid, const uint8_t value[16])
{
    memset(uuid, 0, sizeof(*uuid));
    uuid->type = bt_uuid_t::BT_UUID128;
    memcpy(uuid->value.u128, value, 16);
}

int bt_string_to_uuid(bt_uuid_t* uuid, const char* string)
{
    if (!uuid || !string)
        return -EINVAL;
    const char* s = string;
    size_t n = strlen(s);
    if (n > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    {
        s += 2;
        n -= 2;
        if (n != 4 && n != 8)
            return -EINVAL;
    }
    if (n == 4 && AllHex(s, 4))
    {
        bt_uuid16_create(uuid, uint16_t(ParseHex(s, 4)));
        return 0;
    }
    if (n == 8 && AllHex(s, 8))
    {
        bt_uuid32_create(uuid, ParseHex(s, 8));
        return 0;
    }
    if (n != 36 || s != string)
        return -EINVAL;
    uint8_t v[16];
    size_t iByte = 0;
    for (size_t i = 0; i < 36;)
    {
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (s[i] != '-')
                return -EINVAL;
            i++;
            continue;
        }
        if (!AllHex(s + i, 2))
            return -EINVAL;
        v[iByte++] = uint8_t(ParseHex(s + i, 2));
        i += 2;
    }
    bt_uuid128_create(uuid, v);
    return 0;
}

void bt_uuid_to_uuid128(const bt_uuid_t* src, bt_uuid_t* dst)
{
    uint8_t v[16];
    memcpy(v, kBaseUuid, 16);
    switch (src->type)
    {
    case bt_uuid_t::BT_UUID16:
        v[2] = uint8_t(src->value.u16 >> 8);
        v[3] = uint8_t(src->value.u16);
        break;
    case bt_uuid_t::BT_UUID32:
        v[0] = uint8_t(src->value.u32 >> 24);
        v[1] = uint8_t(src->value.u32 >> 16);
        v[2] = uint8_t(src->value.u32 >> 8);
        v[3] = uint8_t(src->value.u32);
        break;
    case bt_uuid_t::BT_UUID128:
        memcpy(v, src->value.u128, 16);
        break;
    default:
        memset(v, 0, 16);
        break;
    }
    bt_uuid128_create(dst, v);
}

int bt_uuid_cmp(const bt_uuid_t* a, const bt_uuid_t* b)
{
    bt_uuid_t a128, b128;
    bt_uuid_to_uuid128(a, &a128);
    bt_uuid_to_uuid128(b, &b128);
    return memcmp(a128.value.u128, b128.value.u128, 16);
}

namespace
{
int Write128(const uint8_t* v, char* str, size_t n)
{
    const int iLen = snprintf(str, n, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", v[0],
                              v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14],
                              v[15]);
    return (iLen < 0 || size_t(iLen) >= n) ? -ENOSPC : 0;
}
}  // namespace

int bt_uuid_to_string(const bt_uuid_t* uuid, char* str, size_t n)
{
    if (!uuid || !str || n == 0)
        return -EINVAL;
    int iLen;
    switch (uuid->type)
    {
    case bt_uuid_t::BT_UUID16:
        iLen = snprintf(str, n, "%04x", uuid->value.u16);
        break;
    case bt_uuid_t::BT_UUID32:
        iLen = snprintf(str, n, "%08x", uuid->value.u32);
        break;
    case bt_uuid_t::BT_UUID128:
        return Write128(uuid->value.u128, str, n);
    default:
        str[0] = '\0';
        return -EINVAL;
    }
    return (iLen < 0 || size_t(iLen) >= n) ? -ENOSPC : 0;
}

void bt_uuid_to_string128(const bt_uuid_t* uuid, char* str, size_t n)
{
    bt_uuid_t u128;
    bt_uuid_to_uuid128(uuid, &u128);
    if (Write128(u128.value.u128, str, n) != 0 && n > 0)
        str[0] = '\0';
}
