#include "gattrib.h"

#include <errno.h>
#include <sys/socket.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "LoggerWrapper.h"
#include "att.h"

namespace
{
// An ATT transaction that gets no answer within 30 s ends the bearer.
const guint kTransactionTimeoutSeconds = 30;
// Largest PDU read from a link; ATT values are at most 512 bytes.
const size_t kMaxPdu = 4096;

struct Command
{
    guint id = 0;
    std::vector<uint8_t> pdu;
    uint8_t expected = 0;  // response opcode
    GAttribResultFunc func = nullptr;
    gpointer user_data = nullptr;
    GDestroyNotify notify = nullptr;
    bool cancelled = false;
};

struct Event
{
    guint id;
    uint8_t opcode;
    uint16_t handle;
    GAttribNotifyFunc func;
    gpointer user_data;
    GDestroyNotify notify;
};

// The response opcode of a request; 0 for commands, notifications, confirmations and answers.
uint8_t ExpectedResponse(uint8_t op)
{
    switch (op)
    {
    case ATT_OP_MTU_REQ:
    case ATT_OP_FIND_INFO_REQ:
    case ATT_OP_FIND_BY_TYPE_REQ:
    case ATT_OP_READ_BY_TYPE_REQ:
    case ATT_OP_READ_REQ:
    case ATT_OP_READ_BLOB_REQ:
    case ATT_OP_READ_BY_GROUP_REQ:
    case ATT_OP_WRITE_REQ:
    case ATT_OP_PREP_WRITE_REQ:
    case ATT_OP_EXEC_WRITE_REQ:
        return uint8_t(op + 1);
    default:
        return 0;
    }
}

bool IsResponse(uint8_t op)
{
    return op == ATT_OP_ERROR || (ExpectedResponse(uint8_t(op - 1)) == op && (op & 1));
}

void Log(int iLevel, const char* sFormat, const char* sText, int i1 = 0, int i2 = 0)
{
    HX::LoggerWrapper::GetInstance()->Write(iLevel, sFormat, sText, i1, i2);
}

// The outcome of one write: a full socket is never waited for here, since every write is made
// with the bearer's mutex held and a wait would stall every other user of the bearer.
enum class Write
{
    Sent,
    Again,   // no room now: a request is sent again once the socket is writable
    Failed,
};

Write WritePdu(int fd, const uint8_t* pdu, size_t len)
{
    const ssize_t n = send(fd, pdu, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == ssize_t(len))
        return Write::Sent;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Write::Again;
    return Write::Failed;
}
}  // namespace

struct _GAttrib
{
    std::mutex mutex;
    int refs = 1;                    // the users' references
    std::atomic<int> mem_refs{1};    // the memory: the users' share plus one per live source
    GIOChannel* io = nullptr;
    int fd = -1;
    uint16_t mtu = ATT_DEFAULT_LE_MTU;
    GSource* watch = nullptr;
    GSource* timeout = nullptr;
    GSource* out_watch = nullptr;  // waits for room to send the request in flight
    bool pending_unsent = false;   // the request in flight found no room yet
    // Indication confirmations that found no room, sent in order once there is: the peer sends no
    // further indication until it has the confirmation, so one must never be dropped.
    std::deque<std::vector<uint8_t>> unsent_confirmations;
    bool dead = false;  // hung up, timed out or released: nothing more goes out
    std::deque<Command*> queue;
    Command* pending = nullptr;  // the request in flight
    std::vector<Event> events;
    guint next_id = 1;
};

namespace
{
void MemUnref(gpointer p)
{
    GAttrib* a = static_cast<GAttrib*>(p);
    if (--a->mem_refs == 0)
        delete a;
}

guint NewId(GAttrib* a)
{
    guint id = a->next_id++;
    if (a->next_id == 0)
        a->next_id = 1;
    return id;
}

gboolean OnTimeout(gpointer p);
gboolean OnWritable(GIOChannel* io, GIOCondition cond, gpointer p);

// The request in flight is sent from the loop once the socket has room (its transaction time-out
// runs meanwhile). Called with the mutex held.
void WatchForRoom(GAttrib* a)
{
    if (a->out_watch || !a->io)
        return;
    a->out_watch = g_io_create_watch(a->io, G_IO_OUT);
    a->mem_refs++;
    g_source_set_callback(a->out_watch, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(OnWritable)), a,
                          MemUnref);
    g_source_attach(a->out_watch, nullptr);
}

void WaitForRoom(GAttrib* a)
{
    a->pending_unsent = true;
    WatchForRoom(a);
}

// Sends queued requests until one is in flight. Called with the mutex held. A write that fails
// shuts the socket, so the channel watch fails the requests on the loop thread.
void SendNext(GAttrib* a, std::vector<Command*>& vectDropped)
{
    while (!a->pending && !a->queue.empty() && !a->dead)
    {
        Command* c = a->queue.front();
        a->queue.pop_front();
        if (c->cancelled)
        {
            vectDropped.push_back(c);
            continue;
        }
        a->pending = c;
        const Write eWrite = WritePdu(a->fd, c->pdu.data(), c->pdu.size());
        if (eWrite == Write::Failed)
        {
            Log(2, "GAttrib::SendNext %s errno %d, closing the link", "write failed", errno);
            shutdown(a->fd, SHUT_RDWR);
            return;
        }
        if (eWrite == Write::Again)
            WaitForRoom(a);
        a->timeout = g_timeout_source_new_seconds(kTransactionTimeoutSeconds);
        a->mem_refs++;
        g_source_set_callback(a->timeout, OnTimeout, a, MemUnref);
        g_source_attach(a->timeout, nullptr);
    }
}

void StopTimeout(GAttrib* a)
{
    a->pending_unsent = false;
    if (a->out_watch && (a->dead || a->unsent_confirmations.empty()))
    {
        g_source_destroy(a->out_watch);
        g_source_unref(a->out_watch);
        a->out_watch = nullptr;
    }
    if (a->timeout)
    {
        g_source_destroy(a->timeout);
        g_source_unref(a->timeout);
        a->timeout = nullptr;
    }
}

void Finish(Command* c, guint8 status, const guint8* pdu, guint16 len)
{
    if (!c->cancelled && c->func)
        c->func(status, pdu, len, c->user_data);
    if (c->notify)
        c->notify(c->user_data);
    delete c;
}

void Drop(std::vector<Command*>& v)
{
    for (Command* c : v)
    {
        c->cancelled = true;
        Finish(c, 0, nullptr, 0);
    }
    v.clear();
}

// Ends the bearer: every request fails with status, none goes out again. Runs on the loop thread.
void Die(GAttrib* a, guint8 status)
{
    std::vector<Command*> v;
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        a->dead = true;
        StopTimeout(a);
        if (a->pending)
            v.push_back(a->pending);
        a->pending = nullptr;
        v.insert(v.end(), a->queue.begin(), a->queue.end());
        a->queue.clear();
    }
    for (Command* c : v)
        Finish(c, status, nullptr, 0);
}

gboolean OnTimeout(gpointer p)
{
    GAttrib* a = static_cast<GAttrib*>(p);
    Command* c = nullptr;
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        if (a->timeout)
            g_source_unref(a->timeout);
        a->timeout = nullptr;
        c = a->pending;
        a->pending = nullptr;
        a->dead = true;
        if (a->fd >= 0)
            shutdown(a->fd, SHUT_RDWR);
    }
    Log(2, "GAttrib::OnTimeout %s, closing the link", "no answer within the transaction time");
    if (c)
        Finish(c, ATT_ECODE_TIMEOUT, nullptr, 0);
    Die(a, ATT_ECODE_ABORTED);
    return G_SOURCE_REMOVE;
}

void Respond(GAttrib* a, const uint8_t* pdu, size_t len)
{
    Command* c = nullptr;
    std::vector<Command*> vectDropped;
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        c = a->pending;
        if (c)
        {
            a->pending = nullptr;
            StopTimeout(a);
        }
    }
    if (!c)
    {
        Log(2, "GAttrib::Received %s opcode 0x%02x", "answer without a request, dropped", pdu[0]);
        return;
    }
    guint8 status = 0;
    const uint8_t op = c->pdu[0];
    if (pdu[0] == ATT_OP_ERROR)
    {
        uint8_t req = 0, ecode = 0;
        if (!dec_error_resp(pdu, len, &req, nullptr, &ecode) || req != op || ecode == 0)
        {
            Log(2, "GAttrib::Received %s for opcode 0x%02x", "malformed Error Response", op);
            status = ATT_ECODE_IO;
        }
        else
            status = ecode;
    }
    else if (pdu[0] != c->expected)
    {
        Log(2, "GAttrib::Received %s 0x%02x", "answer of the wrong kind for opcode", op);
        status = ATT_ECODE_IO;
    }
    if (status == ATT_ECODE_IO)
        Finish(c, status, nullptr, 0);
    else
        Finish(c, status, pdu, guint16(len));
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        SendNext(a, vectDropped);
    }
    Drop(vectDropped);
}

void Dispatch(GAttrib* a, const uint8_t* pdu, size_t len)
{
    const uint8_t op = pdu[0];
    if (op == ATT_OP_HANDLE_NOTIFY || op == ATT_OP_HANDLE_IND)
    {
        if (len < 3)
        {
            Log(2, "GAttrib::Received %s (%d bytes)", "short notification or indication, dropped", int(len));
            return;
        }
        const uint16_t handle = att_get_u16(pdu + 1);
        std::vector<Event> v;
        {
            std::lock_guard<std::mutex> lock(a->mutex);
            for (const Event& e : a->events)
                if (e.opcode == op && (e.handle == GATTRIB_ALL_HANDLES || e.handle == handle))
                    v.push_back(e);
        }
        for (const Event& e : v)
            e.func(pdu, guint16(len), e.user_data);
        return;
    }
    if (IsResponse(op))
    {
        Respond(a, pdu, len);
        return;
    }
    if (!(op & 0x40) && op != ATT_OP_HANDLE_CNF)
    {
        // A request to us: this side holds no attributes.
        uint8_t err[5] = {ATT_OP_ERROR, op, 0, 0, ATT_ECODE_REQ_NOT_SUPP};
        std::lock_guard<std::mutex> lock(a->mutex);
        if (!a->dead)
            WritePdu(a->fd, err, sizeof(err));
        return;
    }
    Log(2, "GAttrib::Received %s 0x%02x", "unexpected opcode, dropped", op);
}

gboolean OnWritable(GIOChannel*, GIOCondition, gpointer p)
{
    GAttrib* a = static_cast<GAttrib*>(p);
    std::lock_guard<std::mutex> lock(a->mutex);
    if (!a->out_watch)
        return G_SOURCE_REMOVE;
    while (!a->unsent_confirmations.empty() && !a->dead)
    {
        const std::vector<uint8_t>& pdu = a->unsent_confirmations.front();
        const Write eWrite = WritePdu(a->fd, pdu.data(), pdu.size());
        if (eWrite == Write::Again)
            return G_SOURCE_CONTINUE;
        if (eWrite == Write::Failed)
        {
            Log(2, "GAttrib::SendNext %s errno %d, closing the link", "write failed", errno);
            shutdown(a->fd, SHUT_RDWR);
            a->unsent_confirmations.clear();
            break;
        }
        a->unsent_confirmations.pop_front();
    }
    if (a->pending && a->pending_unsent && !a->dead)
    {
        const Write eWrite = WritePdu(a->fd, a->pending->pdu.data(), a->pending->pdu.size());
        if (eWrite == Write::Again)
            return G_SOURCE_CONTINUE;
        if (eWrite == Write::Failed)
        {
            Log(2, "GAttrib::SendNext %s errno %d, closing the link", "write failed", errno);
            shutdown(a->fd, SHUT_RDWR);
        }
    }
    a->pending_unsent = false;
    g_source_unref(a->out_watch);
    a->out_watch = nullptr;
    return G_SOURCE_REMOVE;
}

gboolean OnChannel(GIOChannel* io, GIOCondition cond, gpointer p)
{
    GAttrib* a = static_cast<GAttrib*>(p);
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        if (!a->watch)
            return G_SOURCE_REMOVE;
    }
    if (cond & G_IO_IN)
    {
        std::vector<uint8_t> buf(kMaxPdu);
        const ssize_t n = recv(a->fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n > 0)
        {
            Dispatch(a, buf.data(), size_t(n));
            return G_SOURCE_CONTINUE;
        }
        if (n == 0 && !(cond & (G_IO_HUP | G_IO_ERR)))
        {
            Log(2, "GAttrib::Received %s", "empty PDU, dropped");
            return G_SOURCE_CONTINUE;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && !(cond & (G_IO_HUP | G_IO_ERR)))
            return G_SOURCE_CONTINUE;
    }
    Log(10, "GAttrib::OnChannel %s (condition 0x%x)", "link closed", int(cond));
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        if (a->watch)
            g_source_unref(a->watch);
        a->watch = nullptr;
    }
    Die(a, ATT_ECODE_IO);
    return G_SOURCE_REMOVE;
}
}  // namespace

GAttrib* g_attrib_new(GIOChannel* io, guint16 mtu, gboolean ext_signed)
{
    if (!io || g_io_channel_unix_get_fd(io) < 0)
        return nullptr;
    GAttrib* a = new _GAttrib;
    a->io = g_io_channel_ref(io);
    a->fd = g_io_channel_unix_get_fd(io);
    a->mtu = mtu < ATT_DEFAULT_LE_MTU ? ATT_DEFAULT_LE_MTU : mtu;
    a->watch = g_io_create_watch(io, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL));
    a->mem_refs++;
    g_source_set_callback(a->watch, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(OnChannel)), a,
                          MemUnref);
    g_source_attach(a->watch, nullptr);
    return a;
}

GAttrib* g_attrib_ref(GAttrib* a)
{
    if (!a)
        return nullptr;
    std::lock_guard<std::mutex> lock(a->mutex);
    a->refs++;
    return a;
}

void g_attrib_unref(GAttrib* a)
{
    if (!a)
        return;
    std::vector<Command*> v;
    std::vector<Event> events;
    GIOChannel* io;
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        if (--a->refs > 0)
            return;
        a->dead = true;
        StopTimeout(a);
        if (a->watch)
        {
            g_source_destroy(a->watch);
            g_source_unref(a->watch);
            a->watch = nullptr;
        }
        if (a->pending)
            v.push_back(a->pending);
        a->pending = nullptr;
        v.insert(v.end(), a->queue.begin(), a->queue.end());
        a->queue.clear();
        events.swap(a->events);
        io = a->io;
        a->io = nullptr;
    }
    Drop(v);
    for (const Event& e : events)
        if (e.notify)
            e.notify(e.user_data);
    g_io_channel_unref(io);
    MemUnref(a);
}

GIOChannel* g_attrib_get_channel(GAttrib* a)
{
    return a ? a->io : nullptr;
}

guint g_attrib_send(GAttrib* a, guint id, const guint8* pdu, guint16 len, GAttribResultFunc func, gpointer user_data,
                    GDestroyNotify notify)
{
    if (!a || !pdu || len == 0)
        return 0;
    std::vector<Command*> vectDropped;
    guint result = 0;
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        if (a->dead)
            return 0;
        if (id == 0)
            id = NewId(a);
        const uint8_t expected = ExpectedResponse(pdu[0]);
        if (expected == 0)
        {
            // Commands and confirmations need no turn. A command that finds no room is not sent
            // (its caller hears so); a confirmation waits for room behind those before it.
            const bool bConfirmation = pdu[0] == ATT_OP_HANDLE_CNF;
            const Write eWrite = bConfirmation && !a->unsent_confirmations.empty() ? Write::Again
                                                                                    : WritePdu(a->fd, pdu, len);
            if (eWrite == Write::Again && bConfirmation)
            {
                a->unsent_confirmations.emplace_back(pdu, pdu + len);
                WatchForRoom(a);
            }
            else if (eWrite != Write::Sent)
            {
                Log(2, "GAttrib::Send %s errno %d", "write failed", errno);
                return 0;
            }
            result = id;
        }
        else
        {
            Command* c = new Command;
            c->id = id;
            c->pdu.assign(pdu, pdu + len);
            c->expected = expected;
            c->func = func;
            c->user_data = user_data;
            c->notify = notify;
            a->queue.push_back(c);
            SendNext(a, vectDropped);
            result = id;
        }
    }
    Drop(vectDropped);
    if (result && ExpectedResponse(pdu[0]) == 0 && notify)
        notify(user_data);
    return result;
}

gboolean g_attrib_cancel(GAttrib* a, guint id)
{
    if (!a || id == 0)
        return FALSE;
    std::vector<Command*> v;
    bool bFound = false;
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        for (auto it = a->queue.begin(); it != a->queue.end();)
        {
            if ((*it)->id == id)
            {
                v.push_back(*it);
                it = a->queue.erase(it);
                bFound = true;
            }
            else
                ++it;
        }
        // The request in flight still takes its turn: its answer is awaited and dropped.
        if (a->pending && a->pending->id == id)
        {
            a->pending->cancelled = true;
            bFound = true;
        }
    }
    Drop(v);
    return bFound;
}

gboolean g_attrib_cancel_all(GAttrib* a)
{
    if (!a)
        return FALSE;
    std::vector<Command*> v;
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        v.assign(a->queue.begin(), a->queue.end());
        a->queue.clear();
        if (a->pending)
            a->pending->cancelled = true;
    }
    Drop(v);
    return TRUE;
}

guint g_attrib_register(GAttrib* a, guint8 opcode, guint16 handle, GAttribNotifyFunc func, gpointer user_data,
                        GDestroyNotify notify)
{
    if (!a || !func)
        return 0;
    std::lock_guard<std::mutex> lock(a->mutex);
    const guint id = NewId(a);
    a->events.push_back(Event{id, opcode, handle, func, user_data, notify});
    return id;
}

gboolean g_attrib_unregister(GAttrib* a, guint id)
{
    if (!a)
        return FALSE;
    Event found{};
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        auto it = a->events.begin();
        for (; it != a->events.end() && it->id != id; ++it)
        {
        }
        if (it == a->events.end())
            return FALSE;
        found = *it;
        a->events.erase(it);
    }
    if (found.notify)
        found.notify(found.user_data);
    return TRUE;
}

uint8_t* g_attrib_get_buffer(GAttrib* a, size_t* len)
{
    static thread_local std::vector<uint8_t> s_buf;
    if (!a || !len)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(a->mutex);
        *len = a->mtu;
    }
    s_buf.assign(*len, 0);
    return s_buf.data();
}

gboolean g_attrib_set_mtu(GAttrib* a, int mtu)
{
    if (!a || mtu < ATT_DEFAULT_LE_MTU || mtu > 0xFFFF)
        return FALSE;
    std::lock_guard<std::mutex> lock(a->mutex);
    a->mtu = uint16_t(mtu);
    return TRUE;
}
