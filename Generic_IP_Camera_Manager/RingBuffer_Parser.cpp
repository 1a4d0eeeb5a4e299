// HX::RingBuffer's MJPEG parser: cuts what a camera sends (HTTP response headers included) into the
// stream header and frames, each frame being one part with its own header and JPEG data.
//
// Everything here is camera input and hostile: every length is checked against the buffer it
// indexes, a header, a part or a frame may never grow past kMaxFrameSize, and a malformed stream
// ends the transfer (state 8) instead of being guessed at. The bytes are stored so that the stream
// header followed by every frame's header and data reproduces the stream, apart from the inserted
// "X-StartTime:"/"X-TimeStamp:" lines and, for snapshot cameras, the rewritten headers.
#include <string.h>
#include <strings.h>

#include <string>

#include "IOUtils.h"
#include "Generic_IP_Camera_Manager/RingBuffer.h"
#include "KolderClock.h"
#include "KolderLock.h"
#include "LoggerWrapper.h"

namespace
{
const char kSnapshotBoundary[] = "ipcamera";
// At most this much of a bad header is dumped into the log.
const unsigned kMaxDump = 1024;

// Length of the header at the start of p (through its blank line), 0 while it has no end: the
// first "\r\n\r\n" or, when there is none, the first "\n\n".
unsigned HeaderEnd(const unsigned char* p, unsigned n)
{
    if (!p || n < 2)
        return 0;
    if (const void* q = memmem(p, n, "\r\n\r\n", 4))
        return unsigned(static_cast<const unsigned char*>(q) - p) + 4;
    if (const void* q = memmem(p, n, "\n\n", 2))
        return unsigned(static_cast<const unsigned char*>(q) - p) + 2;
    return 0;
}

bool HeaderContains(const MemoryBuffer* pBuffer, const char* sText)
{
    return pBuffer->m_pData && memmem(pBuffer->m_pData, pBuffer->m_iSize, sText, strlen(sText)) != nullptr;
}

// Offset of the first line of the header that begins with sName (HTTP names: any case), or -1.
long FindLine(const MemoryBuffer* pHeader, const char* sName)
{
    const unsigned iName = unsigned(strlen(sName));
    const unsigned char* p = pHeader->m_pData;
    for (unsigned i = 0; p && i + iName <= pHeader->m_iSize;)
    {
        if (strncasecmp(reinterpret_cast<const char*>(p + i), sName, iName) == 0)
            return long(i);
        const void* q = memchr(p + i, '\n', pHeader->m_iSize - i);
        if (!q)
            break;
        i = unsigned(static_cast<const unsigned char*>(q) - p) + 1;
    }
    return -1;
}

// The line of the header that begins with sName, through its line end; "" when none.
std::string HeaderLineOf(const MemoryBuffer* pHeader, const char* sName)
{
    const long iStart = FindLine(pHeader, sName);
    if (iStart < 0)
        return "";
    const unsigned char* p = pHeader->m_pData + iStart;
    const unsigned iLeft = pHeader->m_iSize - unsigned(iStart);
    const void* q = memchr(p, '\n', iLeft);
    const unsigned iLen = q ? unsigned(static_cast<const unsigned char*>(q) - p) + 1 : iLeft;
    return std::string(reinterpret_cast<const char*>(p), iLen);
}

// Inserts a line "sName value" before the header's blank line, ended like the header's lines.
void InsertLine(MemoryBuffer* pHeader, const std::string& sLine)
{
    const unsigned n = pHeader->m_iSize;
    if (n >= 4 && memcmp(pHeader->m_pData + n - 4, "\r\n\r\n", 4) == 0)
        pHeader->Insert(n - 2, (sLine + "\r\n").data(), unsigned(sLine.size() + 2));
    else if (n >= 2 && memcmp(pHeader->m_pData + n - 2, "\n\n", 2) == 0)
        pHeader->Insert(n - 1, (sLine + "\n").data(), unsigned(sLine.size() + 1));
}

std::string NowMs()
{
    return std::to_string(KolderClock::NowMs());
}

// The part's header declares a text body (an answer of the camera, not a picture).
bool IsTextPart(const MemoryBuffer* pHeader)
{
    std::string sLine = HeaderLineOf(pHeader, "Content-Type:");
    if (sLine.empty())
        return false;
    size_t i = strlen("Content-Type:");
    while (i < sLine.size() && (sLine[i] == ' ' || sLine[i] == '\t'))
        ++i;
    return strncasecmp(sLine.c_str() + i, "text", 4) == 0;
}
}  // namespace

namespace HX
{
size_t RingBuffer::RB_inbound(void* pData, size_t size, size_t count, void* pRingBuffer)
{
    if (!pRingBuffer || (count && size > SIZE_MAX / count))
        return 0;
    return static_cast<RingBuffer*>(pRingBuffer)->Inbound(static_cast<const char*>(pData), size * count);
}

size_t RingBuffer::Inbound(const char* pData, size_t iLength)
{
    const time_t tNow = KolderClock::Now();
    m_tLastActivity = tNow;
    const time_t tTimeout = m_tTimeout;
    if (m_bAbortRead || (tTimeout != 0 && tTimeout < tNow))
    {
        m_eRingBufferState = RB_Stopped;
        LoggerWrapper::GetInstance()->Write(22, "RingBuffer::Inbound %d stop abort:%d timeout:%d", DeviceNum(),
                                            m_bAbortRead ? 1 : 0, int(tTimeout));
        return 0;
    }
    // libcurl never hands over more than CURL_MAX_WRITE_SIZE at once; anything near 4 GB is no chunk.
    if (iLength >= 0xffffffffu)
        return 0;
    return InboundMJPEG(pData, unsigned(iLength)) ? iLength : 0;
}

bool RingBuffer::HasError(const char* pText, unsigned iLength)
{
    if (!pText)
        return false;
    const void* pZero = memchr(pText, 0, iLength);
    const unsigned n = pZero ? unsigned(static_cast<const char*>(pZero) - pText) : iLength;
    if (n < 4)
        return false;
    return memmem(pText, n, "error", 5) || memmem(pText, n, "fail", 4);
}

int RingBuffer::InboundMJPEG(const char* pData, unsigned iLength)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    Logger* pLog = LoggerWrapper::GetInstance();
    eRingBufferState eState = m_eRingBufferState;
    if (eState >= RB_Stopped)
        return 0;  // the transfer has ended; nothing more is taken

    // The body of a 401 answer is not part of the stream: what follows it is libcurl's repeated
    // request, whose answer starts with its status line.
    if (m_bSkipTo_StatusLine)
    {
        if (iLength < 5 || memcmp(pData, "HTTP/", 5) != 0)
            return 1;
        m_bSkipTo_StatusLine = false;
    }

    // Error texts of the camera are looked for in headers and in text bodies, never in pictures:
    // JPEG bytes may spell anything.
    const bool bText = eState != RB_FrameData || !m_pVideoFrame_Current || IsTextPart(m_pVideoFrame_Current->m_pHeader);
    if (bText && HasError(pData, iLength))
    {
        const void* pZero = memchr(pData, 0, iLength);
        const unsigned n = pZero ? unsigned(static_cast<const char*>(pZero) - pData) : iLength;
        pLog->Write(1, "RingBuffer::InboundMJPEG Error found: %s", std::string(pData, n < 512 ? n : 512).c_str());
        m_eRingBufferState = RB_Failed;
        return 0;
    }

    if (eState == RB_Starting)
    {
        delete m_pVideoFrame_Current;
        m_pVideoFrame_Current = new VideoFrame(m_iFrameNumber_Next++);
        // Relays and archives that still send the old header hold their own share of it.
        m_pStreamHeader = std::make_shared<MemoryBuffer>();
        m_eRingBufferState = eState = RB_StreamHeader;
    }
    if (!m_pVideoFrame_Current || !m_pStreamHeader)
    {
        pLog->Write(1, "RingBuffer::InboundMJPEG %d unknown state: %d", DeviceNum(), int(eState));
        m_eRingBufferState = RB_BadStream;
        return 0;
    }

    const unsigned iHeader = m_pVideoFrame_Current->m_pHeader->m_iSize;
    const unsigned iData = m_pVideoFrame_Current->m_pData->m_iSize;
    // The stream header is bounded like a frame, so a camera that never ends it cannot take
    // every byte of memory.
    const unsigned iHeld = eState == RB_StreamHeader ? m_pStreamHeader->m_iSize : iHeader + iData;
    if (uint64_t(iHeld) + iLength >= kMaxFrameSize)
    {
        pLog->Write(1, "RingBuffer::InboundMJPEG %d too big %d/%d/%d", DeviceNum(),
                    int(eState == RB_StreamHeader ? m_pStreamHeader->m_iSize : iHeader), int(iData), int(iLength));
        m_eRingBufferState = RB_BadStream;
        return 0;
    }

    switch (eState)
    {
    case RB_StreamHeader:
        return InboundMJPEG_StreamHeader(pData, iLength);
    case RB_FrameHeader:
        return InboundMJPEG_Header(pData, iLength);
    case RB_FrameData:
        return InboundMJPEG_Frame(pData, iLength);
    default:
        pLog->Write(1, "RingBuffer::InboundMJPEG %d unknown state: %d", DeviceNum(), int(eState));
        m_eRingBufferState = RB_BadStream;
        return 0;
    }
}

int RingBuffer::InboundMJPEG_StreamHeader(const char* pData, unsigned iLength)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    MemoryBuffer* pHeader = m_pStreamHeader.get();
    pHeader->Append(pData, iLength);
    const unsigned H = HeaderEnd(pHeader->m_pData, pHeader->m_iSize);
    if (H == 0)
        return 1;
    // The header's end was not in what came before, so the R bytes after it are the last R bytes
    // of this chunk.
    const unsigned R = pHeader->m_iSize - H;
    const char* pRest = R <= iLength ? pData + iLength - R : nullptr;
    pLog->Write(22, "RingBuffer::InboundMJPEG_StreamHeader %d complete: %d/%d", DeviceNum(), int(H), int(R));
    pHeader->Truncate(H);

    if (HeaderContains(pHeader, "401 Unauthorized"))
    {
        pHeader->Clear();
        m_iUnauthorizedCount++;
        pLog->Write(10, "RingBuffeR::InboundMJPEG_StreamHeader %d, Got 401 Unauthorized. %d/2", DeviceNum(),
                    m_iUnauthorizedCount);
        if (m_iUnauthorizedCount >= 2)
        {
            pLog->Write(1,
                        "RingBuffeR::InboundMJPEG_StreamHeader %d, Auth Failed, Curl wasn't able to handle the "
                        "authentication",
                        DeviceNum());
            // Every refusal of the parser marks the stream bad, so the reader reports a failure
            // and a snapshot loop stops asking.
            m_eRingBufferState = RB_BadStream;
            return 0;
        }
        pLog->Write(10, "RingBuffeR::InboundMJPEG_StreamHeader %d, leting Curl handle the authentication scheme",
                    DeviceNum());
        m_bSkipTo_StatusLine = true;
        return 1;
    }

    if (!HeaderContains(pHeader, "200 OK"))
    {
        pHeader->ShrinkToFit();
        AddSize(int(pHeader->Capacity()));
        m_bStreamHeaderCounted = true;
        pLog->Write(1, "RingBuffer::InboundMJPEG_StreamHeader %d bad header size:%d", DeviceNum(), int(pHeader->m_iSize));
        pLog->Write(1, "RingBuffer::InboundMJPEG_StreamHeader %d bad header %s", DeviceNum(),
                    IOUtils::FormatHexAsciiBuffer(pHeader->m_pData, pHeader->m_iSize < kMaxDump ? pHeader->m_iSize : kMaxDump,
                                                  "36")
                        .c_str());
        m_eRingBufferState = RB_BadStream;
        return 0;
    }

    if (m_bLoopRequest)
    {
        // A snapshot camera: its first reply's header becomes a multipart stream header with our
        // own boundary, and the reply itself the first part.
        free(m_pBoundary);
        m_pBoundary = strdup(kSnapshotBoundary);
        m_iBoundaryLength = int(strlen(kSnapshotBoundary));
        std::string sReply(reinterpret_cast<const char*>(pHeader->m_pData), H);
        if (pRest)
            sReply.append(pRest, R);
        const size_t iOk = sReply.find("200 OK");
        const std::string sStart = NowMs();
        std::string sNew = sReply.substr(0, iOk + 6) + "\r\n" + "Accept-Ranges: bytes\r\n" + "Connection: close\r\n" +
                           "Content-Type: multipart/x-mixed-replace;boundary=" + kSnapshotBoundary + "\r\n" +
                           "X-StartTime: " + sStart + "\r\n\r\n";
        pHeader->Clear();
        pHeader->Append(sNew.data(), unsigned(sNew.size()));
        pLog->Write(35, "RingBuffer::InboundMJPEG_StreamHeader %d, Start Time: %s", DeviceNum(), sStart.c_str());
        m_eRingBufferState = RB_FrameHeader;
        pHeader->ShrinkToFit();
        AddSize(int(pHeader->Capacity()));
        m_bStreamHeaderCounted = true;
        return InboundMJPEG_Header(sReply.data(), unsigned(sReply.size()));
    }

    const long iBoundary = [&]() -> long {
        const void* q = memmem(pHeader->m_pData, pHeader->m_iSize, "boundary=", 9);
        return q ? long(static_cast<const unsigned char*>(q) - pHeader->m_pData) + 9 : -1;
    }();
    if (iBoundary >= 0)
    {
        unsigned iEnd = unsigned(iBoundary);
        while (iEnd < pHeader->m_iSize && pHeader->m_pData[iEnd] != 0 && pHeader->m_pData[iEnd] != '\r' &&
               pHeader->m_pData[iEnd] != '\n')
            ++iEnd;
        m_iBoundaryLength = int(iEnd - unsigned(iBoundary));
        // A short boundary would be found inside pictures by chance: parts then need a length.
        if (m_iBoundaryLength >= 5)
        {
            free(m_pBoundary);
            m_pBoundary = strndup(reinterpret_cast<const char*>(pHeader->m_pData) + iBoundary, size_t(m_iBoundaryLength));
        }
    }
    // libcurl hands over a chunked body already joined: the stored header must not announce the
    // chunks any more, or every client of a relay or an archive would read the body wrongly.
    const long iChunked = FindLine(pHeader, "Transfer-Encoding:");
    if (iChunked >= 0)
    {
        const std::string sLine = HeaderLineOf(pHeader, "Transfer-Encoding:");
        std::string sKept(reinterpret_cast<const char*>(pHeader->m_pData), pHeader->m_iSize);
        sKept.erase(size_t(iChunked), sLine.size());
        pHeader->Clear();
        pHeader->Append(sKept.data(), unsigned(sKept.size()));
    }
    if (!HeaderContains(pHeader, "X-StartTime:"))
        InsertLine(pHeader, "X-StartTime: " + NowMs());
    // Counted as the memory it holds, like the frames.
    pHeader->ShrinkToFit();
    AddSize(int(pHeader->Capacity()));
    m_bStreamHeaderCounted = true;
    m_eRingBufferState = RB_FrameHeader;
    if (R != 0 && pRest)
        return InboundMJPEG_Header(pRest, R);
    return 1;
}

int RingBuffer::InboundMJPEG_Header(const char* pData, unsigned iLength)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    Logger* pLog = LoggerWrapper::GetInstance();
    VideoFrame* pFrame = m_pVideoFrame_Current;
    MemoryBuffer* pHeader = pFrame->m_pHeader;
    pHeader->Append(pData, iLength);
    const unsigned H = HeaderEnd(pHeader->m_pData, pHeader->m_iSize);
    if (H == 0)
    {
        // Without an end in sight the header is bounded like a frame.
        if (pHeader->m_iSize >= kMaxFrameSize)
        {
            pLog->Write(1, "RingBuffer::InboundMJPEG_Header %d bad header", DeviceNum());
            m_eRingBufferState = RB_BadStream;
            return 0;
        }
        return 1;
    }
    const unsigned R = pHeader->m_iSize - H;
    const char* pRest = R <= iLength ? pData + iLength - R : nullptr;
    pHeader->Truncate(H);

    if (m_bLoopRequest)
    {
        // Each snapshot reply's header becomes a part header of the one stream.
        const std::string sStamp = NowMs();
        std::string sNew = std::string("\r\n--") + (m_pBoundary ? m_pBoundary : kSnapshotBoundary) + "\r\n" +
                           HeaderLineOf(pHeader, "Content-Type:") + HeaderLineOf(pHeader, "Content-Length:") +
                           "X-TimeStamp: " + sStamp + "\r\n\r\n";
        pHeader->Clear();
        pHeader->Append(sNew.data(), unsigned(sNew.size()));
        pLog->Write(35, "RingBuffer::InboundMJPEG_Header %d, TimeStamp %s", DeviceNum(), sStamp.c_str());
    }
    else if (!HeaderContains(pHeader, "X-TimeStamp:"))
    {
        // Stamped here, once, so that no archive ever rewrites a header a relay may be sending.
        InsertLine(pHeader, "X-TimeStamp: " + NowMs());
    }

    if (!IsValidMJPEGHeader(pFrame))
    {
        pLog->Write(1, "RingBuffer::InboundMJPEG_Header %d bad header", DeviceNum());
        m_eRingBufferState = RB_BadStream;
        return 0;
    }
    m_eRingBufferState = RB_FrameData;
    if (R != 0 && pRest)
        return InboundMJPEG_Frame(pRest, R);
    return 1;
}

bool RingBuffer::IsValidMJPEGHeader(VideoFrame* pFrame)
{
    Logger* pLog = LoggerWrapper::GetInstance();
    if (!pFrame || !pFrame->m_pHeader || !pFrame->m_pHeader->m_pData)
    {
        pLog->Write(1, "RingBuffer::IsValidMJPEGHeader %d no data", DeviceNum());
        return false;
    }
    const MemoryBuffer* pHeader = pFrame->m_pHeader;
    const long iLine = FindLine(pHeader, "Content-Length:");
    if (iLine >= 0)
    {
        unsigned i = unsigned(iLine) + unsigned(strlen("Content-Length:"));
        while (i < pHeader->m_iSize && (pHeader->m_pData[i] == ' ' || pHeader->m_pData[i] == '\t'))
            ++i;
        // Digits past the limit need not be read exactly: anything above it is refused.
        uint64_t iValue = 0;
        while (i < pHeader->m_iSize && pHeader->m_pData[i] >= '0' && pHeader->m_pData[i] <= '9')
        {
            if (iValue <= kMaxContentLength)
                iValue = iValue * 10 + unsigned(pHeader->m_pData[i] - '0');
            ++i;
        }
        pFrame->m_iContentLength = uint32_t(iValue > kMaxContentLength ? kMaxContentLength + 1 : iValue);
    }
    const uint32_t L = pFrame->m_iContentLength;
    if ((L >= 1 && L <= kMaxContentLength) || (L == 0 && m_pBoundary))
        return true;
    pLog->Write(1, "RingBuffer::IsValidMJPEGHeader %d no content in hdr size:%d", DeviceNum(), int(pHeader->m_iSize));
    return false;
}

int RingBuffer::InboundMJPEG_Frame(const char* pData, unsigned iLength)
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    Logger* pLog = LoggerWrapper::GetInstance();
    VideoFrame* pFrame = m_pVideoFrame_Current;
    MemoryBuffer* pBody = pFrame->m_pData;

    if (pFrame->m_iContentLength != 0)
    {
        const uint32_t L = pFrame->m_iContentLength;
        const unsigned N = L > pBody->m_iSize ? L - pBody->m_iSize : 0;
        if (iLength < N)
        {
            pBody->Append(pData, iLength);
            return 1;
        }
        pBody->Append(pData, N);
        if (!ProcessNewMJPEGFrame())
            return 0;
        if (iLength > N)
            return InboundMJPEG_Header(pData + N, iLength - N);
        return 1;
    }

    if (!m_pBoundary)
    {
        pLog->Write(1, "RingBuffer::InboundMJPEG_Frame %d NO CONTENT", DeviceNum());
        m_eRingBufferState = RB_BadStream;
        return 0;
    }

    // Only the new bytes, and the boundary's length before them, can hold a boundary not seen yet.
    const unsigned iBoundary = unsigned(strlen(m_pBoundary));
    const unsigned iOld = pBody->m_iSize;
    pBody->Append(pData, iLength);
    const unsigned iFrom = iOld >= iBoundary ? iOld - iBoundary + 1 : 0;
    const void* q = pBody->m_iSize > iFrom ? memmem(pBody->m_pData + iFrom, pBody->m_iSize - iFrom, m_pBoundary, iBoundary)
                                           : nullptr;
    if (!q)
    {
        if (pBody->m_iSize >= kMaxFrameSize)
        {
            pLog->Write(1, "RingBuffer::InboundMJPEG_Frame %d too big %d", DeviceNum(), int(pBody->m_iSize));
            m_eRingBufferState = RB_BadStream;
            return 0;
        }
        return 1;
    }
    const unsigned P = unsigned(static_cast<const unsigned char*>(q) - pBody->m_pData);
    // The boundary and what follows it begin the next part's header.
    const std::string sNext(reinterpret_cast<const char*>(pBody->m_pData) + P, pBody->m_iSize - P);
    pBody->Truncate(P);
    if (!ProcessNewMJPEGFrame())
        return 0;
    return InboundMJPEG_Header(sNext.data(), unsigned(sNext.size()));
}

int RingBuffer::EndOfReply()
{
    KolderLock lock(MutexVariable(), __FILE__, __LINE__);
    if (!m_bLoopRequest || !m_pVideoFrame_Current)
        return 1;
    VideoFrame* pFrame = m_pVideoFrame_Current;
    const eRingBufferState eState = m_eRingBufferState;
    // A snapshot without a length ends with its reply: there is no boundary to wait for.
    if (eState == RB_FrameData && pFrame->m_iContentLength == 0 && pFrame->m_pData->m_iSize != 0)
        return ProcessNewMJPEGFrame();
    // A reply cut short leaves a part that the next reply must not continue.
    if (eState == RB_FrameData || eState == RB_FrameHeader)
    {
        if (pFrame->m_pHeader->m_iSize || pFrame->m_pData->m_iSize)
            LoggerWrapper::GetInstance()->Write(2, "RingBuffer::EndOfReply %d incomplete part dropped %d/%d",
                                                DeviceNum(), int(pFrame->m_pHeader->m_iSize),
                                                int(pFrame->m_pData->m_iSize));
        pFrame->m_pHeader->Clear();
        pFrame->m_pData->Clear();
        pFrame->m_iContentLength = 0;
        m_eRingBufferState = RB_FrameHeader;
    }
    return 1;
}
}  // namespace HX
