// The GATT client library against the simulated peripheral (tests/blesim) and its default table:
// each procedure, notifications and indications, the fault switches, cancellation, and answers cut
// short at every length.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

#include "KolderUtils/tests/TempLog.h"
#include "gatt.h"
#include "tests/blesim/BleSim.h"

namespace
{
const char kPeer[] = "00:11:22:33:44:55";

std::string Hex(const uint8_t* p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; i++)
    {
        snprintf(b, sizeof(b), "%02x", p[i]);
        s += b;
    }
    return s;
}

// What one request's callback saw.
struct Answer
{
    int iCalls = 0;
    guint8 status = 0xFF;
    std::string sPdu;
    std::vector<std::string> vectRecords;  // list records as text
};

void OnPdu(guint8 status, const guint8* pdu, guint16 len, gpointer p)
{
    Answer* a = static_cast<Answer*>(p);
    a->iCalls++;
    a->status = status;
    a->sPdu = pdu ? Hex(pdu, len) : "";
}

template <typename T>
void OnList(guint8 status, GSList* list, void* p, std::string (*fmt)(const T*))
{
    Answer* a = static_cast<Answer*>(p);
    a->iCalls++;
    a->status = status;
    for (GSList* l = list; l; l = l->next)
        a->vectRecords.push_back(fmt(static_cast<const T*>(l->data)));
}

std::string Fmt(const gatt_primary* r)
{
    char s[80];
    snprintf(s, sizeof(s), "%s %04x-%04x", r->uuid, r->range.start, r->range.end);
    return s;
}
std::string Fmt(const att_range* r)
{
    char s[16];
    snprintf(s, sizeof(s), "%04x-%04x", r->start, r->end);
    return s;
}
std::string Fmt(const gatt_included* r)
{
    char s[80];
    snprintf(s, sizeof(s), "%s %04x %04x-%04x", r->uuid, r->handle, r->range.start, r->range.end);
    return s;
}
std::string Fmt(const gatt_char* r)
{
    char s[80];
    snprintf(s, sizeof(s), "%s %04x %02x %04x", r->uuid, r->handle, r->properties, r->value_handle);
    return s;
}
std::string Fmt(const gatt_desc* r)
{
    char s[80];
    snprintf(s, sizeof(s), "%s %04x", r->uuid, r->handle);
    return s;
}

void OnPrimary(guint8 st, GSList* l, void* p) { OnList<gatt_primary>(st, l, p, Fmt); }
void OnRange(guint8 st, GSList* l, void* p) { OnList<att_range>(st, l, p, Fmt); }
void OnIncluded(guint8 st, GSList* l, void* p) { OnList<gatt_included>(st, l, p, Fmt); }
void OnChar(guint8 st, GSList* l, void* p) { OnList<gatt_char>(st, l, p, Fmt); }
void OnDesc(guint8 st, GSList* l, void* p) { OnList<gatt_desc>(st, l, p, Fmt); }

std::string Uuid(const char* s16)
{
    return std::string("0000") + s16 + "-0000-1000-8000-00805f9b34fb";
}

class GattTest : public TempLogTest
{
protected:
    void TearDown() override
    {
        if (m_pAttrib)
            g_attrib_unref(m_pAttrib);
        if (m_pIo)
        {
            g_io_channel_shutdown(m_pIo, FALSE, nullptr);
            g_io_channel_unref(m_pIo);
        }
        m_sim.Stop();
        // Let the watches of closed channels go.
        hxtest::RunLoopUntil([] { return false; }, 50);
        TempLogTest::TearDown();
    }

    static void OnConnect(GIOChannel* io, GError* err, gpointer)
    {
        s_iConnects++;
        s_sConnectError = err ? err->message : "";
    }

    // The peripheral up, a link to it and an ATT bearer on it.
    void Connect(const std::vector<std::string>& vectExtra = {})
    {
        ASSERT_TRUE(m_sim.Start(m_sDir, kPeer, vectExtra));
        s_iConnects = 0;
        GError* err = nullptr;
        m_pIo = gatt_connect("hci0", kPeer, "public", "medium", 0, 0, OnConnect, &err);
        ASSERT_NE(m_pIo, nullptr) << (err ? err->message : "");
        ASSERT_TRUE(hxtest::RunLoopUntil([] { return s_iConnects > 0; }));
        ASSERT_EQ(s_sConnectError, "");
        m_pAttrib = g_attrib_new(m_pIo, ATT_DEFAULT_LE_MTU, FALSE);
        ASSERT_NE(m_pAttrib, nullptr);
    }

    bool Wait(Answer& a, int iMs = 5000)
    {
        return hxtest::RunLoopUntil([&] { return a.iCalls > 0; }, iMs);
    }

    hxtest::BleSim m_sim;
    GIOChannel* m_pIo = nullptr;
    GAttrib* m_pAttrib = nullptr;
    static int s_iConnects;
    static std::string s_sConnectError;
};

int GattTest::s_iConnects = 0;
std::string GattTest::s_sConnectError;

TEST(GattUuid, TextForms)
{
    struct Case
    {
        const char* sIn;
        int iResult;
        const char* sOut;
    } cases[] = {
        {"180d", 0, "180d"},
        {"0x180D", 0, "180d"},
        {"0000180D", 0, "0000180d"},
        {"0000180D-0000-1000-8000-00805F9B34FB", 0, "0000180d-0000-1000-8000-00805f9b34fb"},
        {"5f2e0001-6c3b-4a1e-9d27-1b8e3c4a7d10", 0, "5f2e0001-6c3b-4a1e-9d27-1b8e3c4a7d10"},
        {"", -1, nullptr},
        {"18G0", -1, nullptr},
        {"180", -1, nullptr},
        {"0x18", -1, nullptr},
        {"0000180D-0000-1000-8000_00805F9B34FB", -1, nullptr},
        {"0000180D-0000-1000-8000-00805F9B34FBX", -1, nullptr},
    };
    for (const Case& c : cases)
    {
        bt_uuid_t u;
        const int r = bt_string_to_uuid(&u, c.sIn);
        EXPECT_EQ(r < 0 ? -1 : 0, c.iResult) << c.sIn;
        if (r == 0)
        {
            char s[38];
            ASSERT_EQ(bt_uuid_to_string(&u, s, sizeof(s)), 0);
            EXPECT_STREQ(s, c.sOut);
        }
    }
    bt_uuid_t a, b;
    bt_string_to_uuid(&a, "180d");
    bt_string_to_uuid(&b, "0000180d-0000-1000-8000-00805f9b34fb");
    EXPECT_EQ(bt_uuid_cmp(&a, &b), 0);
    char sShort[10];
    bt_string_to_uuid(&b, "0000180d-0000-1000-8000-00805f9b34fb");
    EXPECT_LT(bt_uuid_to_string(&b, sShort, sizeof(sShort)), 0);
}

TEST_F(GattTest, LinkStatesMtuAndChannel)
{
    Connect({"--mtu", "100"});
    uint16_t imtu = 0, cid = 0;
    GError* err = nullptr;
    ASSERT_TRUE(bt_io_get(m_pIo, &err, BT_IO_OPT_IMTU, &imtu, BT_IO_OPT_CID, &cid, BT_IO_OPT_INVALID));
    EXPECT_EQ(imtu, 100);
    EXPECT_EQ(cid, 4);
}

TEST_F(GattTest, ConnectFailures)
{
    // No simulated peer: the kernel's L2CAP socket, which this machine lacks, fails at once.
    GError* err = nullptr;
    s_iConnects = 0;
    GIOChannel* io = gatt_connect("hci0", "00:11:22:33:44:66", "public", "medium", 0, 0, OnConnect, &err);
    if (io)
    {
        hxtest::RunLoopUntil([] { return s_iConnects > 0; });
        EXPECT_NE(s_sConnectError, "");
        g_io_channel_unref(io);
    }
    else
        EXPECT_NE(err, nullptr);
    if (err)
        g_error_free(err);
    err = nullptr;
    // An address that is no address names no file.
    EXPECT_EQ(gatt_connect("hci0", "../../etc/x", "public", "medium", 0, 0, OnConnect, &err), nullptr);
    ASSERT_NE(err, nullptr);
    g_error_free(err);
    // A peer that closes before the link is up: the done callback reports the failure.
    ASSERT_TRUE(m_sim.Start(m_sDir, kPeer));
    m_sim.Control("{\"cmd\":\"refuse\",\"count\":1}");
    s_iConnects = 0;
    err = nullptr;
    m_pIo = gatt_connect("hci0", kPeer, "public", "medium", 0, 0, OnConnect, &err);
    ASSERT_NE(m_pIo, nullptr);
    ASSERT_TRUE(hxtest::RunLoopUntil([] { return s_iConnects > 0; }));
    EXPECT_NE(s_sConnectError, "");
}

TEST_F(GattTest, Discovery)
{
    Connect();
    const std::string sCustom = "5f2e0001-6c3b-4a1e-9d27-1b8e3c4a7d10";
    bt_uuid_t u180f, u2a19, u2902, uNone;
    bt_string_to_uuid(&u180f, "180f");
    bt_string_to_uuid(&u2a19, "2a19");
    bt_string_to_uuid(&u2902, "2902");
    bt_string_to_uuid(&uNone, "ffee");
    struct Case
    {
        const char* sWhat;
        std::function<guint(Answer*)> start;
        std::vector<std::string> vectExpected;
    } cases[] = {
        {"primary all", [&](Answer* a) { return gatt_discover_primary(m_pAttrib, nullptr, OnPrimary, a); },
         {Uuid("1800") + " 0001-0005", Uuid("180a") + " 0006-000b", Uuid("180f") + " 000c-000f",
          sCustom + " 0020-002b"}},
        {"primary by UUID", [&](Answer* a) { return gatt_discover_primary(m_pAttrib, &u180f, OnRange, a); },
         {"000c-000f"}},
        {"primary by unknown UUID", [&](Answer* a) { return gatt_discover_primary(m_pAttrib, &uNone, OnRange, a); },
         {}},
        {"included", [&](Answer* a) { return gatt_find_included(m_pAttrib, 0x0020, 0x002b, OnIncluded, a); },
         {Uuid("180f") + " 0021 000c-000f"}},
        {"characteristics", [&](Answer* a) { return gatt_discover_char(m_pAttrib, 0x0001, 0x0005, nullptr, OnChar, a); },
         {Uuid("2a00") + " 0002 02 0003", Uuid("2a01") + " 0004 02 0005"}},
        {"characteristics by UUID",
         [&](Answer* a) { return gatt_discover_char(m_pAttrib, 0x0001, 0xffff, &u2a19, OnChar, a); },
         {Uuid("2a19") + " 000d 12 000e"}},
        {"128-bit characteristics",
         [&](Answer* a) { return gatt_discover_char(m_pAttrib, 0x0029, 0x002b, nullptr, OnChar, a); },
         {"5f2e0004-6c3b-4a1e-9d27-1b8e3c4a7d10 0029 0e 002a"}},
        {"descriptors", [&](Answer* a) { return gatt_discover_desc(m_pAttrib, 0x000e, 0x000f, nullptr, OnDesc, a); },
         {Uuid("2a19") + " 000e", Uuid("2902") + " 000f"}},
        {"descriptors by UUID",
         [&](Answer* a) { return gatt_discover_desc(m_pAttrib, 0x0001, 0xffff, &u2902, OnDesc, a); },
         {Uuid("2902") + " 000f", Uuid("2902") + " 0024", Uuid("2902") + " 0027"}},
        {"empty range", [&](Answer* a) { return gatt_discover_char(m_pAttrib, 0x0010, 0x001f, nullptr, OnChar, a); },
         {}},
    };
    for (Case& c : cases)
    {
        Answer a;
        ASSERT_NE(c.start(&a), 0u) << c.sWhat;
        ASSERT_TRUE(Wait(a)) << c.sWhat;
        EXPECT_EQ(a.iCalls, 1) << c.sWhat;
        EXPECT_EQ(a.status, 0) << c.sWhat;
        EXPECT_EQ(a.vectRecords, c.vectExpected) << c.sWhat;
    }
}

TEST_F(GattTest, ReadWriteNotifyIndicate)
{
    Connect();
    // The battery level.
    Answer read;
    ASSERT_NE(gatt_read_char(m_pAttrib, 0x000e, OnPdu, &read), 0u);
    ASSERT_TRUE(Wait(read));
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.sPdu, "0b64");
    uint8_t pdu[] = {0x0b, 0x64}, value[4];
    EXPECT_EQ(dec_read_resp(pdu, sizeof(pdu), value, sizeof(value)), 1);
    EXPECT_EQ(value[0], 0x64);

    // Read by UUID: the three client configuration descriptors in one answer.
    Answer byUuid;
    bt_uuid_t u2902;
    bt_string_to_uuid(&u2902, "2902");
    ASSERT_NE(gatt_read_char_by_uuid(m_pAttrib, 0x0001, 0xffff, &u2902, OnPdu, &byUuid), 0u);
    ASSERT_TRUE(Wait(byUuid));
    ASSERT_EQ(byUuid.status, 0);
    std::vector<uint8_t> raw;
    for (size_t i = 0; i < byUuid.sPdu.size(); i += 2)
        raw.push_back(uint8_t(strtoul(byUuid.sPdu.substr(i, 2).c_str(), nullptr, 16)));
    att_data_list* list = dec_read_by_type_resp(raw.data(), raw.size());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->num, 3);
    EXPECT_EQ(list->len, 4);
    EXPECT_EQ(att_get_u16(list->data[2]), 0x0027);
    att_data_list_free(list);

    // Write request and write command.
    const uint8_t data[] = {0x01, 0x02, 0xA3};
    Answer write;
    ASSERT_NE(gatt_write_char(m_pAttrib, 0x002A, data, sizeof(data), OnPdu, &write), 0u);
    ASSERT_TRUE(Wait(write));
    EXPECT_EQ(write.status, 0);
    EXPECT_TRUE(dec_write_resp(reinterpret_cast<const uint8_t*>("\x13"), 1));
    EXPECT_TRUE(m_sim.Saw("122a000102a3"));
    EXPECT_NE(m_sim.Control("{\"cmd\":\"value\",\"handle\":42}").find("0102a3"), std::string::npos);
    ASSERT_NE(gatt_write_cmd(m_pAttrib, 0x002A, data, 2, nullptr, nullptr), 0u);
    EXPECT_TRUE(hxtest::RunLoopUntil([&] { return m_sim.Saw("522a000102"); }));

    // A notification reaches its handler whole; an indication is confirmed by the handler.
    struct Seen
    {
        std::vector<std::string> vectPdus;
        GAttrib* pAttrib;
    } seen{{}, m_pAttrib};
    auto onEvent = [](const guint8* p, guint16 n, gpointer d) {
        Seen* s = static_cast<Seen*>(d);
        s->vectPdus.push_back(Hex(p, n));
        if (p[0] == ATT_OP_HANDLE_IND)
        {
            size_t len = 0;
            uint8_t* buf = g_attrib_get_buffer(s->pAttrib, &len);
            const uint16_t olen = enc_confirmation(buf, len);
            g_attrib_send(s->pAttrib, 0, buf, olen, nullptr, nullptr, nullptr);
        }
    };
    ASSERT_NE(g_attrib_register(m_pAttrib, ATT_OP_HANDLE_NOTIFY, GATTRIB_ALL_HANDLES, onEvent, &seen, nullptr), 0u);
    ASSERT_NE(g_attrib_register(m_pAttrib, ATT_OP_HANDLE_IND, GATTRIB_ALL_HANDLES, onEvent, &seen, nullptr), 0u);
    m_sim.Control("{\"cmd\":\"notify\",\"handle\":14,\"value\":\"55\"}");
    ASSERT_TRUE(hxtest::RunLoopUntil([&] { return seen.vectPdus.size() == 1; }));
    EXPECT_EQ(seen.vectPdus[0], "1b0e0055");
    m_sim.Control("{\"cmd\":\"indicate\",\"handle\":38,\"value\":\"0102\"}");
    ASSERT_TRUE(hxtest::RunLoopUntil([&] { return seen.vectPdus.size() == 2; }));
    EXPECT_EQ(seen.vectPdus[1], "1d26000102");
    EXPECT_TRUE(hxtest::RunLoopUntil([&] { return m_sim.Saw("1e"); }));
}

TEST_F(GattTest, FaultSwitches)
{
    Connect();
    struct Case
    {
        const char* sFault;
        guint8 status;
    } cases[] = {
        {"\"error01\"", ATT_ECODE_INVALID_HANDLE},
        {"\"error05\"", ATT_ECODE_AUTHENTICATION},
        {"\"error0A\"", ATT_ECODE_ATTR_NOT_FOUND},
        {"{\"late\":300}", 0},
    };
    for (const Case& c : cases)
    {
        m_sim.Control(std::string("{\"cmd\":\"fault\",\"handle\":14,\"fault\":") + c.sFault + "}");
        Answer a;
        ASSERT_NE(gatt_read_char(m_pAttrib, 0x000e, OnPdu, &a), 0u);
        ASSERT_TRUE(Wait(a)) << c.sFault;
        EXPECT_EQ(a.status, c.status) << c.sFault << " " << att_ecode2str(a.status);
        EXPECT_EQ(a.iCalls, 1);
    }

    // Cancelled while late and while queued behind it: neither calls back; the next one does.
    Answer late, queued, after;
    const guint idLate = gatt_read_char(m_pAttrib, 0x000e, OnPdu, &late);
    const guint idQueued = gatt_read_char(m_pAttrib, 0x0003, OnPdu, &queued);
    EXPECT_TRUE(g_attrib_cancel(m_pAttrib, idQueued));
    EXPECT_TRUE(g_attrib_cancel(m_pAttrib, idLate));
    ASSERT_NE(gatt_read_char(m_pAttrib, 0x0003, OnPdu, &after), 0u);
    ASSERT_TRUE(Wait(after));
    EXPECT_EQ(after.sPdu, "0b" + Hex(reinterpret_cast<const uint8_t*>("Blesim"), 6));
    EXPECT_EQ(late.iCalls + queued.iCalls, 0);

    // Silent until cancelled: no callback ever.
    m_sim.Control("{\"cmd\":\"fault\",\"handle\":14,\"fault\":\"silent\"}");
    Answer silent;
    const guint idSilent = gatt_read_char(m_pAttrib, 0x000e, OnPdu, &silent);
    ASSERT_NE(idSilent, 0u);
    EXPECT_FALSE(Wait(silent, 300));
    EXPECT_TRUE(g_attrib_cancel(m_pAttrib, idSilent));
    EXPECT_FALSE(g_attrib_cancel(m_pAttrib, 12345));
}

TEST_F(GattTest, ClosedLink)
{
    Connect();
    // The link closed by the peer: the request in flight fails, a watch on the channel sees the hang-up.
    bool bHup = false;
    g_io_add_watch(
        m_pIo, GIOCondition(G_IO_HUP | G_IO_ERR | G_IO_NVAL),
        [](GIOChannel*, GIOCondition, gpointer p) -> gboolean {
            *static_cast<bool*>(p) = true;
            return FALSE;
        },
        &bHup);
    m_sim.Control("{\"cmd\":\"fault\",\"handle\":3,\"fault\":\"close\"}");
    Answer closed;
    ASSERT_NE(gatt_read_char(m_pAttrib, 0x0003, OnPdu, &closed), 0u);
    ASSERT_TRUE(Wait(closed));
    EXPECT_EQ(closed.status, ATT_ECODE_IO);
    EXPECT_TRUE(hxtest::RunLoopUntil([&] { return bHup; }));
    // Nothing more goes out on a dead bearer.
    Answer dead;
    EXPECT_EQ(gatt_read_char(m_pAttrib, 0x0003, OnPdu, &dead), 0u);
}

// Answers cut short at every length, and answers whose entries lie outside the request: each
// procedure fails with a status, nothing is read past a PDU (the sanitizers watch).
TEST_F(GattTest, MalformedAnswers)
{
    Connect();
    bt_uuid_t u2902;
    bt_string_to_uuid(&u2902, "2902");
    struct Case
    {
        const char* sWhat;
        std::string sGood;  // a well-formed answer to the request below, cut at every length
        std::function<guint(Answer*)> start;
        std::vector<std::string> vectAlsoBad;
    } cases[] = {
        {"primary all", "1106010005000018", [&](Answer* a) { return gatt_discover_primary(m_pAttrib, nullptr, OnPrimary, a); },
         {"110601000000001800", "1106050001000018", "1105010005000018", "11060100050000180100050000"}},
        {"characteristics", "1107020002030000 2a",
         [&](Answer* a) { return gatt_discover_char(m_pAttrib, 0x0001, 0x0005, nullptr, OnChar, a); },
         {"1107090002030000 2a", "1108020002030000 2a00"}},
        {"descriptors", "0501010003 28",
         [&](Answer* a) { return gatt_discover_desc(m_pAttrib, 0x0001, 0x0005, nullptr, OnDesc, a); },
         {"0503010003 28", "0501090003 28", "0502010003 28"}},
        {"included", "0908020001000500 0018",
         [&](Answer* a) { return gatt_find_included(m_pAttrib, 0x0001, 0x0005, OnIncluded, a); },
         {"0908020005000100 0018", "0906020001000500"}},
        {"error", "01 0a 0100 0a", [&](Answer* a) { return gatt_discover_char(m_pAttrib, 0x0001, 0x0005, nullptr, OnChar, a); },
         {"01 10 0100 0a", "01 08 0100 00"}},
    };
    for (Case& c : cases)
    {
        std::string sGood;
        for (char ch : c.sGood)
            if (ch != ' ')
                sGood += ch;
        std::vector<std::string> vectBad;
        for (size_t n = 1; n < sGood.size() / 2; n++)
            vectBad.push_back(sGood.substr(0, 2 * n));
        for (std::string s : c.vectAlsoBad)
        {
            s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
            vectBad.push_back(s);
        }
        for (const std::string& sBad : vectBad)
        {
            m_sim.Control("{\"cmd\":\"fault\",\"handle\":1,\"fault\":{\"raw\":\"" + sBad + "\"}}");
            Answer a;
            ASSERT_NE(c.start(&a), 0u) << c.sWhat << " " << sBad;
            ASSERT_TRUE(Wait(a)) << c.sWhat << " " << sBad;
            EXPECT_NE(a.status, 0) << c.sWhat << " " << sBad;
            EXPECT_EQ(a.iCalls, 1);
        }
    }
    EXPECT_FALSE(LinesWith("gatt discovery: malformed").empty());
    // A notification too short to hold a handle is dropped; the bearer goes on.
    int iEvents = 0;
    g_attrib_register(
        m_pAttrib, ATT_OP_HANDLE_NOTIFY, GATTRIB_ALL_HANDLES,
        [](const guint8*, guint16, gpointer p) { ++*static_cast<int*>(p); }, &iEvents, nullptr);
    m_sim.Control("{\"cmd\":\"send\",\"pdu\":\"1b0e\"}");
    m_sim.Control("{\"cmd\":\"fault\",\"handle\":1,\"fault\":null}");
    Answer ok;
    ASSERT_NE(gatt_read_char(m_pAttrib, 0x0003, OnPdu, &ok), 0u);
    ASSERT_TRUE(Wait(ok));
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(iEvents, 0);
    EXPECT_EQ(LinesWith("short notification or indication, dropped").size(), 1u);
}
}  // namespace

// A peer that reads nothing fills the socket: a command that finds no room is refused at once,
// and a request waits in the bearer until there is room, then goes out whole.
TEST(GattBearer, FullSocketNeverBlocksTheCaller)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    GIOChannel* io = g_io_channel_unix_new(fds[0]);
    g_io_channel_set_close_on_unref(io, TRUE);
    GAttrib* a = g_attrib_new(io, ATT_DEFAULT_LE_MTU, FALSE);
    ASSERT_NE(a, nullptr);
    uint8_t cmd[20];
    const uint16_t iCmd = enc_write_cmd(0x0010, reinterpret_cast<const uint8_t*>("0123456789"), 10, cmd, sizeof(cmd));
    int iSent = 0;
    while (iSent < 100000 && g_attrib_send(a, 0, cmd, iCmd, nullptr, nullptr, nullptr) != 0)
        iSent++;
    ASSERT_LT(iSent, 100000);  // the socket did fill
    uint8_t req[8];
    const uint16_t iReq = enc_read_req(0x0003, req, sizeof(req));
    EXPECT_NE(g_attrib_send(a, 0, req, iReq, nullptr, nullptr, nullptr), 0u);
    // Drain the peer while the loop runs: the read request arrives after every command.
    bool bSeen = false;
    int iRead = 0;
    hxtest::RunLoopUntil(
        [&] {
            uint8_t buf[64];
            ssize_t n;
            while ((n = recv(fds[1], buf, sizeof(buf), MSG_DONTWAIT)) > 0)
            {
                iRead++;
                if (n == iReq && memcmp(buf, req, iReq) == 0)
                    bSeen = true;
            }
            return bSeen;
        },
        5000);
    EXPECT_TRUE(bSeen);
    EXPECT_EQ(iRead, iSent + 1);
    g_attrib_unref(a);
    g_io_channel_unref(io);
    close(fds[1]);
}

// The peer sends no further indication until it has the confirmation: one that finds the socket
// full is kept and sent once there is room, after the commands before it.
TEST(GattBearer, AConfirmationThatFindsNoRoomIsSentLater)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    GIOChannel* io = g_io_channel_unix_new(fds[0]);
    g_io_channel_set_close_on_unref(io, TRUE);
    GAttrib* a = g_attrib_new(io, ATT_DEFAULT_LE_MTU, FALSE);
    ASSERT_NE(a, nullptr);
    uint8_t cmd[20];
    const uint16_t iCmd = enc_write_cmd(0x0010, reinterpret_cast<const uint8_t*>("0123456789"), 10, cmd, sizeof(cmd));
    int iSent = 0;
    while (iSent < 100000 && g_attrib_send(a, 0, cmd, iCmd, nullptr, nullptr, nullptr) != 0)
        iSent++;
    ASSERT_LT(iSent, 100000);  // the socket did fill
    const uint8_t cnf[1] = {ATT_OP_HANDLE_CNF};
    EXPECT_NE(g_attrib_send(a, 0, cnf, sizeof(cnf), nullptr, nullptr, nullptr), 0u);
    EXPECT_NE(g_attrib_send(a, 0, cnf, sizeof(cnf), nullptr, nullptr, nullptr), 0u);
    int iRead = 0;
    int iConfirmations = 0;
    bool bInOrder = true;
    hxtest::RunLoopUntil(
        [&] {
            uint8_t buf[64];
            ssize_t n;
            while ((n = recv(fds[1], buf, sizeof(buf), MSG_DONTWAIT)) > 0)
            {
                iRead++;
                if (n == 1 && buf[0] == ATT_OP_HANDLE_CNF)
                    iConfirmations++;
                else if (iConfirmations > 0)
                    bInOrder = false;
            }
            return iConfirmations == 2;
        },
        5000);
    EXPECT_EQ(iConfirmations, 2);
    EXPECT_TRUE(bInOrder);
    EXPECT_EQ(iRead, iSent + 2);
    g_attrib_unref(a);
    g_io_channel_unref(io);
    close(fds[1]);
}
