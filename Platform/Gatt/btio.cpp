#include "btio.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <bluetooth/l2cap.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "KolderRoot.h"
#include "LoggerWrapper.h"
#include "att.h"
#include "gatt.h"

namespace
{
// What a simulated peer states first on a new link: "BLNK", its incoming MTU and the channel id
// (16 bits each, little-endian).
const char kGreeting[] = "BLNK";
const size_t kGreetingLen = 8;

struct LinkInfo
{
    int fd;
    uint16_t imtu;
    uint16_t cid;
};

std::mutex g_mutexLinks;
std::map<GIOChannel*, LinkInfo> g_mapLinks;  // simulated links by channel

struct Connecting
{
    GIOChannel* io;
    BtIOConnect cb;
    bool bSimulated;
};

void SetError(GError** err, int iErrno, const char* sWhat)
{
    g_set_error(err, BT_IO_ERROR, iErrno, "%s: %s (%d)", sWhat, strerror(iErrno), iErrno);
}

void Done(Connecting* c, GError* gerr)
{
    c->cb(c->io, gerr, nullptr);
    if (gerr)
        g_error_free(gerr);
}

void FreeConnecting(gpointer p)
{
    Connecting* c = static_cast<Connecting*>(p);
    g_io_channel_unref(c->io);
    delete c;
}

gboolean OnConnectEvent(GIOChannel* io, GIOCondition cond, gpointer p)
{
    Connecting* c = static_cast<Connecting*>(p);
    const int fd = g_io_channel_unix_get_fd(io);
    GError* gerr = nullptr;
    if (c->bSimulated)
    {
        uint8_t buf[64];
        const ssize_t n = (cond & G_IO_IN) ? recv(fd, buf, sizeof(buf), MSG_DONTWAIT) : -1;
        if (n == ssize_t(kGreetingLen) && memcmp(buf, kGreeting, 4) == 0)
        {
            std::lock_guard<std::mutex> lock(g_mutexLinks);
            g_mapLinks[io] = LinkInfo{fd, att_get_u16(buf + 4), att_get_u16(buf + 6)};
        }
        else if (n < 0 && errno == EAGAIN && !(cond & (G_IO_HUP | G_IO_ERR)))
            return G_SOURCE_CONTINUE;
        else if (n <= 0)
            SetError(&gerr, ECONNREFUSED, "gatt_connect");
        else
        {
            HX::LoggerWrapper::GetInstance()->Write(2, "gatt_connect malformed link greeting of %d bytes", int(n));
            g_set_error(&gerr, BT_IO_ERROR, EPROTO, "gatt_connect: malformed link greeting");
            shutdown(fd, SHUT_RDWR);
        }
    }
    else
    {
        int iErr = 0;
        socklen_t len = sizeof(iErr);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &iErr, &len) < 0)
            iErr = errno;
        else if (iErr == 0 && (cond & (G_IO_HUP | G_IO_ERR | G_IO_NVAL)))
            iErr = ECONNRESET;
        if (iErr)
            SetError(&gerr, iErr, "gatt_connect");
    }
    Done(c, gerr);
    return G_SOURCE_REMOVE;
}

void Watch(GIOChannel* io, GIOCondition cond, bool bSimulated, BtIOConnect cb)
{
    Connecting* c = new Connecting{g_io_channel_ref(io), cb, bSimulated};
    GSource* s = g_io_create_watch(io, GIOCondition(cond | G_IO_HUP | G_IO_ERR | G_IO_NVAL));
    g_source_set_callback(s, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(OnConnectEvent)), c,
                          FreeConnecting);
    g_source_attach(s, nullptr);
    g_source_unref(s);
}

GIOChannel* NewChannel(int fd)
{
    GIOChannel* io = g_io_channel_unix_new(fd);
    g_io_channel_set_close_on_unref(io, TRUE);
    g_io_channel_set_encoding(io, nullptr, nullptr);
    g_io_channel_set_buffered(io, FALSE);
    return io;
}

GIOChannel* ConnectSimulated(const std::string& sPath, BtIOConnect cb, GError** err)
{
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (sPath.size() >= sizeof(sa.sun_path))
    {
        SetError(err, ENAMETOOLONG, "gatt_connect");
        return nullptr;
    }
    memcpy(sa.sun_path, sPath.c_str(), sPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
    {
        SetError(err, errno, "gatt_connect socket");
        return nullptr;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) < 0 && errno != EINPROGRESS)
    {
        SetError(err, errno, "gatt_connect");
        close(fd);
        return nullptr;
    }
    GIOChannel* io = NewChannel(fd);
    Watch(io, G_IO_IN, true, cb);
    return io;
}

uint8_t SecurityLevel(const char* s)
{
    if (s && strcmp(s, "high") == 0)
        return BT_SECURITY_HIGH;
    if (s && strcmp(s, "medium") == 0)
        return BT_SECURITY_MEDIUM;
    return BT_SECURITY_LOW;
}

GIOChannel* ConnectL2cap(const char* source, const bdaddr_t& dst, const char* dst_type, const char* sec_level,
                         int psm, BtIOConnect cb, GError** err)
{
    const int fd = socket(AF_BLUETOOTH, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, BTPROTO_L2CAP);
    if (fd < 0)
    {
        SetError(err, errno, "gatt_connect socket");
        return nullptr;
    }
    sockaddr_l2 src{};
    src.l2_family = AF_BLUETOOTH;
    const bdaddr_t any{};
    bacpy(&src.l2_bdaddr, &any);
    if (source)
    {
        const int iDev = hci_devid(source);
        if (iDev >= 0)
            hci_devba(iDev, &src.l2_bdaddr);
    }
    src.l2_bdaddr_type = BDADDR_LE_PUBLIC;
    if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof(src)) < 0)
    {
        SetError(err, errno, "gatt_connect bind");
        close(fd);
        return nullptr;
    }
    bt_security sec{};
    sec.level = SecurityLevel(sec_level);
    setsockopt(fd, SOL_BLUETOOTH, BT_SECURITY, &sec, sizeof(sec));
    sockaddr_l2 sa{};
    sa.l2_family = AF_BLUETOOTH;
    bacpy(&sa.l2_bdaddr, &dst);
    if (psm)
        sa.l2_psm = htobs(uint16_t(psm));
    else
        sa.l2_cid = htobs(ATT_CID);
    sa.l2_bdaddr_type = (dst_type && strcmp(dst_type, "random") == 0) ? BDADDR_LE_RANDOM : BDADDR_LE_PUBLIC;
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) < 0 && errno != EINPROGRESS && errno != EAGAIN)
    {
        SetError(err, errno, "gatt_connect");
        close(fd);
        return nullptr;
    }
    GIOChannel* io = NewChannel(fd);
    Watch(io, G_IO_OUT, false, cb);
    return io;
}
}  // namespace

GQuark bt_io_error_quark(void)
{
    return g_quark_from_static_string("bt-io-error-quark");
}

GIOChannel* gatt_connect(const char* source, const char* destination, const char* dst_type, const char* sec_level,
                         int psm, int mtu, BtIOConnect connect_cb, GError** err)
{
    bdaddr_t dst;
    // The address names a file below: only the six-group form is taken.
    if (!destination || !connect_cb || bachk(destination) < 0 || str2ba(destination, &dst) < 0)
    {
        g_set_error(err, BT_IO_ERROR, EINVAL, "gatt_connect: invalid address %s", destination ? destination : "(null)");
        return nullptr;
    }
    const std::string sPath = KolderRoot::Path(std::string("/tmp/blesim/") + destination);
    struct stat st;
    if (stat(sPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        return ConnectSimulated(sPath, connect_cb, err);
    return ConnectL2cap(source, dst, dst_type, sec_level, psm, connect_cb, err);
}

gboolean bt_io_get(GIOChannel* io, GError** err, int opt1, ...)
{
    if (!io)
    {
        g_set_error(err, BT_IO_ERROR, EINVAL, "bt_io_get: no channel");
        return FALSE;
    }
    const int fd = g_io_channel_unix_get_fd(io);
    LinkInfo info{-1, 0, 0};
    {
        std::lock_guard<std::mutex> lock(g_mutexLinks);
        auto it = g_mapLinks.find(io);
        if (it != g_mapLinks.end() && it->second.fd == fd)
            info = it->second;
    }
    if (info.fd < 0)
    {
        // A kernel L2CAP link.
        sockaddr_l2 sa{};
        socklen_t len = sizeof(sa);
        l2cap_options opts{};
        socklen_t olen = sizeof(opts);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) < 0 || sa.l2_family != AF_BLUETOOTH ||
            getsockopt(fd, SOL_L2CAP, L2CAP_OPTIONS, &opts, &olen) < 0)
        {
            SetError(err, errno ? errno : ENOTCONN, "bt_io_get");
            return FALSE;
        }
        info = LinkInfo{fd, opts.imtu, btohs(sa.l2_cid)};
    }
    va_list args;
    va_start(args, opt1);
    gboolean bOk = TRUE;
    for (int opt = opt1; opt != BT_IO_OPT_INVALID; opt = va_arg(args, int))
    {
        uint16_t* p = va_arg(args, uint16_t*);
        switch (opt)
        {
        case BT_IO_OPT_IMTU:
        case BT_IO_OPT_OMTU:
            *p = info.imtu;
            break;
        case BT_IO_OPT_CID:
            *p = info.cid;
            break;
        default:
            g_set_error(err, BT_IO_ERROR, EINVAL, "bt_io_get: unknown option %d", opt);
            bOk = FALSE;
            break;
        }
        if (!bOk)
            break;
    }
    va_end(args);
    return bOk;
}
