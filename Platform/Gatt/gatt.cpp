#include "gatt.h"

#include <string.h>

#include <vector>

#include "LoggerWrapper.h"

namespace
{
enum class Kind
{
    PrimaryAll,
    PrimaryByUuid,
    Included,
    Characteristics,
    Descriptors,
};

// One discovery procedure: its requests share one id; it lives while a request of it is queued.
struct Discovery
{
    int refs = 0;
    GAttrib* attrib;
    guint id = 0;
    Kind kind;
    uint16_t start;  // where the next request begins
    uint16_t end;
    bool bUuid = false;
    bt_uuid_t uuid{};
    gatt_cb_t func;
    gpointer user_data;
    bool bDone = false;
    GSList* list = nullptr;
    // Included services whose 128-bit UUID is read from their declaration, and the next to read.
    std::vector<gatt_included*> vectNoUuid;
    size_t iNextRead = 0;
    bool bReading = false;  // the search is over; reading those UUIDs
};

void Unref(gpointer p)
{
    Discovery* d = static_cast<Discovery*>(p);
    if (--d->refs > 0)
        return;
    g_slist_free_full(d->list, g_free);
    delete d;
}

void Done(Discovery* d, guint8 status)
{
    if (d->bDone)
        return;
    d->bDone = true;
    d->list = g_slist_reverse(d->list);
    d->func(status, status ? nullptr : d->list, d->user_data);
}

void Malformed(Discovery* d, const char* sWhat)
{
    HX::LoggerWrapper::GetInstance()->Write(2, "gatt discovery: malformed %s, request fails", sWhat);
    Done(d, ATT_ECODE_IO);
}

void OnStep(guint8 status, const guint8* pdu, guint16 len, gpointer p);

// Queues the procedure's next request; false when the bearer took none.
bool SendStep(Discovery* d)
{
    size_t mtu = 0;
    g_attrib_get_buffer(d->attrib, &mtu);
    std::vector<uint8_t> buf(mtu);
    uint16_t n = 0;
    bt_uuid_t type;
    switch (d->kind)
    {
    case Kind::PrimaryAll:
        bt_uuid16_create(&type, GATT_PRIM_SVC_UUID);
        n = enc_read_by_grp_req(d->start, d->end, &type, buf.data(), buf.size());
        break;
    case Kind::PrimaryByUuid:
    {
        uint8_t value[16];
        const size_t vlen = att_put_uuid(&d->uuid, value, sizeof(value));
        bt_uuid16_create(&type, GATT_PRIM_SVC_UUID);
        n = enc_find_by_type_req(d->start, d->end, &type, value, vlen, buf.data(), buf.size());
        break;
    }
    case Kind::Included:
        if (d->bReading)
            n = enc_read_req(d->vectNoUuid[d->iNextRead]->range.start, buf.data(), buf.size());
        else
        {
            bt_uuid16_create(&type, GATT_INCLUDE_UUID);
            n = enc_read_by_type_req(d->start, d->end, &type, buf.data(), buf.size());
        }
        break;
    case Kind::Characteristics:
        bt_uuid16_create(&type, GATT_CHARAC_UUID);
        n = enc_read_by_type_req(d->start, d->end, &type, buf.data(), buf.size());
        break;
    case Kind::Descriptors:
        n = enc_find_info_req(d->start, d->end, buf.data(), buf.size());
        break;
    }
    if (n == 0)
        return false;
    d->refs++;
    const guint id = g_attrib_send(d->attrib, d->id, buf.data(), n, OnStep, d, Unref);
    if (id == 0)
    {
        d->refs--;
        return false;
    }
    d->id = id;
    return true;
}

// Continues from the handle after last, or ends the procedure.
void Next(Discovery* d, uint16_t last)
{
    if (last >= d->end || last == 0xFFFF)
    {
        if (d->kind == Kind::Included && !d->vectNoUuid.empty())
        {
            d->bReading = true;
            if (!SendStep(d))
                Done(d, ATT_ECODE_ABORTED);
            return;
        }
        Done(d, 0);
        return;
    }
    d->start = uint16_t(last + 1);
    if (!SendStep(d))
        Done(d, ATT_ECODE_ABORTED);
}

void UuidText(const uint8_t* p, size_t n, char* out)
{
    bt_uuid_t u;
    att_get_uuid(p, n, &u);
    bt_uuid_to_string128(&u, out, MAX_LEN_UUID_STR + 1);
}

// Each entry's handle lies in the requested range and after the one before.
bool InOrder(Discovery* d, uint16_t handle, uint16_t& last)
{
    if (handle < d->start || handle > d->end || (last && handle <= last))
        return false;
    last = handle;
    return true;
}

void OnPrimaryAll(Discovery* d, const guint8* pdu, guint16 len)
{
    att_data_list* l = dec_read_by_grp_resp(pdu, len);
    if (!l || (l->len != 6 && l->len != 20))
    {
        att_data_list_free(l);
        return Malformed(d, "Read By Group Type Response");
    }
    uint16_t last = 0, lastEnd = 0;
    for (uint16_t i = 0; i < l->num; i++)
    {
        const uint8_t* e = l->data[i];
        const uint16_t start = att_get_u16(e), end = att_get_u16(e + 2);
        if (!InOrder(d, start, last) || end < start || (lastEnd && start <= lastEnd))
        {
            att_data_list_free(l);
            return Malformed(d, "service range");
        }
        lastEnd = end;
        gatt_primary* p = static_cast<gatt_primary*>(g_malloc0(sizeof(gatt_primary)));
        UuidText(e + 4, l->len - 4, p->uuid);
        p->range.start = start;
        p->range.end = end;
        d->list = g_slist_prepend(d->list, p);
    }
    att_data_list_free(l);
    Next(d, lastEnd);
}

void OnPrimaryByUuid(Discovery* d, const guint8* pdu, guint16 len)
{
    att_data_list* l = dec_find_by_type_resp(pdu, len);
    if (!l)
        return Malformed(d, "Find By Type Value Response");
    uint16_t last = 0, lastEnd = 0;
    for (uint16_t i = 0; i < l->num; i++)
    {
        const uint16_t start = att_get_u16(l->data[i]), end = att_get_u16(l->data[i] + 2);
        if (!InOrder(d, start, last) || end < start || (lastEnd && start <= lastEnd))
        {
            att_data_list_free(l);
            return Malformed(d, "service range");
        }
        lastEnd = end;
        att_range* r = static_cast<att_range*>(g_malloc0(sizeof(att_range)));
        r->start = start;
        r->end = end;
        d->list = g_slist_prepend(d->list, r);
    }
    att_data_list_free(l);
    Next(d, lastEnd);
}

void OnIncluded(Discovery* d, const guint8* pdu, guint16 len)
{
    if (d->bReading)
    {
        // The 128-bit UUID read from an included service's declaration.
        if (len != 17 || pdu[0] != ATT_OP_READ_RESP)
            return Malformed(d, "included service UUID");
        UuidText(pdu + 1, 16, d->vectNoUuid[d->iNextRead]->uuid);
        d->iNextRead++;
        if (d->iNextRead < d->vectNoUuid.size())
        {
            if (!SendStep(d))
                Done(d, ATT_ECODE_ABORTED);
            return;
        }
        return Done(d, 0);
    }
    att_data_list* l = dec_read_by_type_resp(pdu, len);
    if (!l || (l->len != 6 && l->len != 8))
    {
        att_data_list_free(l);
        return Malformed(d, "Read By Type Response (include)");
    }
    uint16_t last = 0;
    for (uint16_t i = 0; i < l->num; i++)
    {
        const uint8_t* e = l->data[i];
        if (!InOrder(d, att_get_u16(e), last) || att_get_u16(e + 4) < att_get_u16(e + 2))
        {
            att_data_list_free(l);
            return Malformed(d, "include declaration");
        }
        gatt_included* inc = static_cast<gatt_included*>(g_malloc0(sizeof(gatt_included)));
        inc->handle = att_get_u16(e);
        inc->range.start = att_get_u16(e + 2);
        inc->range.end = att_get_u16(e + 4);
        if (l->len == 8)
            UuidText(e + 6, 2, inc->uuid);
        else
            d->vectNoUuid.push_back(inc);
        d->list = g_slist_prepend(d->list, inc);
    }
    att_data_list_free(l);
    Next(d, last);
}

void OnCharacteristics(Discovery* d, const guint8* pdu, guint16 len)
{
    att_data_list* l = dec_read_by_type_resp(pdu, len);
    if (!l || (l->len != 7 && l->len != 21))
    {
        att_data_list_free(l);
        return Malformed(d, "Read By Type Response (characteristic)");
    }
    uint16_t last = 0;
    for (uint16_t i = 0; i < l->num; i++)
    {
        const uint8_t* e = l->data[i];
        if (!InOrder(d, att_get_u16(e), last))
        {
            att_data_list_free(l);
            return Malformed(d, "characteristic declaration");
        }
        bt_uuid_t u;
        att_get_uuid(e + 5, l->len - 5, &u);
        if (d->bUuid && bt_uuid_cmp(&u, &d->uuid) != 0)
            continue;
        gatt_char* c = static_cast<gatt_char*>(g_malloc0(sizeof(gatt_char)));
        bt_uuid_to_string128(&u, c->uuid, sizeof(c->uuid));
        c->handle = att_get_u16(e);
        c->properties = e[2];
        c->value_handle = att_get_u16(e + 3);
        d->list = g_slist_prepend(d->list, c);
    }
    att_data_list_free(l);
    Next(d, last);
}

void OnDescriptors(Discovery* d, const guint8* pdu, guint16 len)
{
    uint8_t format = 0;
    att_data_list* l = dec_find_info_resp(pdu, len, &format);
    if (!l)
        return Malformed(d, "Find Information Response");
    uint16_t last = 0;
    for (uint16_t i = 0; i < l->num; i++)
    {
        const uint8_t* e = l->data[i];
        if (!InOrder(d, att_get_u16(e), last))
        {
            att_data_list_free(l);
            return Malformed(d, "descriptor handle");
        }
        bt_uuid_t u;
        att_get_uuid(e + 2, l->len - 2, &u);
        if (d->bUuid && bt_uuid_cmp(&u, &d->uuid) != 0)
            continue;
        // As large as a gatt_char, so that a caller reading it as one stays inside it.
        gatt_desc* desc = static_cast<gatt_desc*>(g_malloc0(sizeof(gatt_char) > sizeof(gatt_desc) ? sizeof(gatt_char)
                                                                                                     : sizeof(gatt_desc)));
        bt_uuid_to_string128(&u, desc->uuid, sizeof(desc->uuid));
        desc->handle = att_get_u16(e);
        desc->uuid16 = u.type == bt_uuid_t::BT_UUID16 ? u.value.u16 : 0;
        d->list = g_slist_prepend(d->list, desc);
    }
    att_data_list_free(l);
    Next(d, last);
}

void OnStep(guint8 status, const guint8* pdu, guint16 len, gpointer p)
{
    Discovery* d = static_cast<Discovery*>(p);
    if (d->bDone)
        return;
    // "Attribute Not Found" ends a search: what was found so far is the result.
    if (status == ATT_ECODE_ATTR_NOT_FOUND && !d->bReading)
        return Next(d, 0xFFFF);
    if (status)
        return Done(d, status);
    if (!pdu || len == 0)
        return Malformed(d, "answer");
    switch (d->kind)
    {
    case Kind::PrimaryAll:
        return OnPrimaryAll(d, pdu, len);
    case Kind::PrimaryByUuid:
        return OnPrimaryByUuid(d, pdu, len);
    case Kind::Included:
        return OnIncluded(d, pdu, len);
    case Kind::Characteristics:
        return OnCharacteristics(d, pdu, len);
    case Kind::Descriptors:
        return OnDescriptors(d, pdu, len);
    }
}

guint Start(GAttrib* attrib, Kind kind, uint16_t start, uint16_t end, const bt_uuid_t* uuid, gatt_cb_t func,
            gpointer user_data)
{
    if (!attrib || !func || start == 0 || start > end)
        return 0;
    Discovery* d = new Discovery;
    d->refs = 1;
    d->attrib = attrib;
    d->kind = kind;
    d->start = start;
    d->end = end;
    if (uuid)
    {
        d->bUuid = true;
        d->uuid = *uuid;
    }
    d->func = func;
    d->user_data = user_data;
    const bool bOk = SendStep(d);
    const guint id = d->id;
    Unref(d);
    return bOk ? id : 0;
}

size_t Mtu(GAttrib* attrib)
{
    size_t mtu = 0;
    g_attrib_get_buffer(attrib, &mtu);
    return mtu;
}
}  // namespace

guint gatt_discover_primary(GAttrib* attrib, bt_uuid_t* uuid, gatt_cb_t func, gpointer user_data)
{
    return Start(attrib, uuid ? Kind::PrimaryByUuid : Kind::PrimaryAll, 0x0001, 0xFFFF, uuid, func, user_data);
}

guint gatt_find_included(GAttrib* attrib, uint16_t start, uint16_t end, gatt_cb_t func, gpointer user_data)
{
    return Start(attrib, Kind::Included, start, end, nullptr, func, user_data);
}

guint gatt_discover_char(GAttrib* attrib, uint16_t start, uint16_t end, bt_uuid_t* uuid, gatt_cb_t func,
                         gpointer user_data)
{
    return Start(attrib, Kind::Characteristics, start, end, uuid, func, user_data);
}

guint gatt_discover_desc(GAttrib* attrib, uint16_t start, uint16_t end, bt_uuid_t* uuid, gatt_cb_t func,
                         gpointer user_data)
{
    return Start(attrib, Kind::Descriptors, start, end, uuid, func, user_data);
}

guint gatt_read_char(GAttrib* attrib, uint16_t handle, GAttribResultFunc func, gpointer user_data)
{
    if (!attrib)
        return 0;
    std::vector<uint8_t> buf(Mtu(attrib));
    const uint16_t n = enc_read_req(handle, buf.data(), buf.size());
    return n ? g_attrib_send(attrib, 0, buf.data(), n, func, user_data, nullptr) : 0;
}

guint gatt_read_char_by_uuid(GAttrib* attrib, uint16_t start, uint16_t end, bt_uuid_t* uuid, GAttribResultFunc func,
                             gpointer user_data)
{
    if (!attrib || !uuid)
        return 0;
    std::vector<uint8_t> buf(Mtu(attrib));
    const uint16_t n = enc_read_by_type_req(start, end, uuid, buf.data(), buf.size());
    return n ? g_attrib_send(attrib, 0, buf.data(), n, func, user_data, nullptr) : 0;
}

guint gatt_write_char(GAttrib* attrib, uint16_t handle, const uint8_t* value, size_t vlen, GAttribResultFunc func,
                      gpointer user_data)
{
    if (!attrib)
        return 0;
    std::vector<uint8_t> buf(Mtu(attrib));
    const uint16_t n = enc_write_req(handle, value, vlen, buf.data(), buf.size());
    if (n == 0)
        HX::LoggerWrapper::GetInstance()->Write(2, "gatt_write_char value of %d bytes does not fit the MTU", int(vlen));
    return n ? g_attrib_send(attrib, 0, buf.data(), n, func, user_data, nullptr) : 0;
}

guint gatt_write_cmd(GAttrib* attrib, uint16_t handle, const uint8_t* value, size_t vlen, GDestroyNotify notify,
                     gpointer user_data)
{
    if (!attrib)
        return 0;
    std::vector<uint8_t> buf(Mtu(attrib));
    const uint16_t n = enc_write_cmd(handle, value, vlen, buf.data(), buf.size());
    if (n == 0)
        HX::LoggerWrapper::GetInstance()->Write(2, "gatt_write_cmd value of %d bytes does not fit the MTU", int(vlen));
    return n ? g_attrib_send(attrib, 0, buf.data(), n, nullptr, user_data, notify) : 0;
}
