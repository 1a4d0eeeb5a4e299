// The RTSP client's optional packet checks: the notice when data begins to arrive (-n), the end of
// the recording when packets stop arriving (-D), and the reception-quality measurement with its
// report (-Q). All run as tasks of the client's event loop and write to standard error.

#include "KolderClock.h"
#include "playCommonState.h"

namespace openrtsp
{
namespace
{
// One measurement series per received subsession, in subsession order.
struct qosMeasurementRecord
{
    explicit qosMeasurementRecord(const MediaSubsession& sub, const timeval& startTime)
        : measurementStartTime(startTime), measurementEndTime(startTime)
    {
        if (sub.stats.totNumPacketsReceived > 0)
        {
            kBytesTotal = sub.stats.totBytesReceived / 1000.0;
            totNumPacketsReceived = sub.stats.totNumPacketsReceived;
            totNumPacketsExpected = sub.stats.totNumPacketsReceived;
        }
    }

    timeval measurementStartTime;
    timeval measurementEndTime;
    double kbits_per_second_min = 1e20;
    double kbits_per_second_max = 0;
    double kBytesTotal = 0;
    double packet_loss_fraction_min = 1.0;
    double packet_loss_fraction_max = 0;
    unsigned totNumPacketsReceived = 0;
    unsigned totNumPacketsExpected = 0;
};

std::vector<qosMeasurementRecord> qosRecords;
uint64_t nextQOSMeasurementUSecs = 0;

void scheduleNextQOSMeasurement();

void periodicQOSMeasurement()
{
    takeQOSMeasurement();
    scheduleNextQOSMeasurement();
}

void scheduleNextQOSMeasurement()
{
    // A fixed grid from the start: a late measurement does not move the later ones.
    nextQOSMeasurementUSecs += qosMeasurementIntervalMS * 1000ULL;
    const uint64_t now = nowUs();
    const int64_t delay = nextQOSMeasurementUSecs > now ? static_cast<int64_t>(nextQOSMeasurementUSecs - now) : 0;
    scheduleDelayedTask(qosMeasurementTimerTask, delay, periodicQOSMeasurement);
}

double secondsBetween(const timeval& from, const timeval& to)
{
    return (to.tv_sec - from.tv_sec) + (to.tv_usec - from.tv_usec) / 1000000.0;
}
}  // namespace

void checkForPacketArrival()
{
    if (!notifyOnPacketArrival)
        return;
    unsigned numSubsessionsChecked = 0, numSubsessionsWithReceivedData = 0, numSubsessionsThatHaveBeenSynced = 0;
    for (const MediaSubsession& sub : session)
    {
        if (!sub.hasRtpSource)
            continue;
        ++numSubsessionsChecked;
        if (sub.stats.totNumPacketsReceived > 0)
        {
            ++numSubsessionsWithReceivedData;
            // libavformat aligns the streams' clocks itself: a stream that delivers is in step.
            ++numSubsessionsThatHaveBeenSynced;
        }
    }
    const unsigned numSubsessionsToCheck = writerExists() ? writerActiveSubsessions() : numSubsessionsChecked;
    const bool notifyTheUser = syncStreams ? numSubsessionsWithReceivedData >= numSubsessionsToCheck &&
                                                 numSubsessionsThatHaveBeenSynced == numSubsessionsChecked
                                           : numSubsessionsWithReceivedData > 0;
    if (notifyTheUser)
    {
        timeval timeNow;
        KolderClock::NowTimeval(&timeNow);
        envPrintf("%sata packets have begun arriving [%ld%03ld]\a\n", syncStreams ? "Synchronized d" : "D",
                  static_cast<long>(timeNow.tv_sec), static_cast<long>(timeNow.tv_usec / 1000));
        return;
    }
    scheduleDelayedTask(arrivalCheckTimerTask, 100000, checkForPacketArrival);
}

void checkInterPacketGaps()
{
    if (interPacketGapMaxTime == 0)
        return;
    unsigned newTotNumPacketsReceived = 0;
    for (const MediaSubsession& sub : session)
        if (sub.hasRtpSource)
            newTotNumPacketsReceived += sub.stats.totNumPacketsReceived;
    if (newTotNumPacketsReceived == totNumPacketsReceived)
    {
        envPrintf("Closing session, because we stopped receiving packets.\n");
        interPacketGapCheckTimerTask.active = false;
        sessionAfterPlaying();
        return;
    }
    totNumPacketsReceived = newTotNumPacketsReceived;
    scheduleDelayedTask(interPacketGapCheckTimerTask, interPacketGapMaxTime * 1000000LL, checkInterPacketGaps);
}

void beginQOSMeasurement()
{
    timeval startTime;
    KolderClock::NowTimeval(&startTime);
    nextQOSMeasurementUSecs = startTime.tv_sec * 1000000ULL + startTime.tv_usec;
    qosRecords.clear();
    for (const MediaSubsession& sub : session)
        if (sub.hasRtpSource)
            qosRecords.emplace_back(sub, startTime);
    scheduleNextQOSMeasurement();
}

void takeQOSMeasurement()
{
    timeval timeNow;
    KolderClock::NowTimeval(&timeNow);
    size_t i = 0;
    for (const MediaSubsession& sub : session)
    {
        if (!sub.hasRtpSource)
            continue;
        if (i >= qosRecords.size())
            break;
        qosMeasurementRecord& rec = qosRecords[i++];
        const double timeDiff = secondsBetween(rec.measurementEndTime, timeNow);
        rec.measurementEndTime = timeNow;
        if (sub.stats.totNumPacketsReceived == 0)
            continue;  // no statistics yet: the record stays as it is

        const double kBytesTotalNow = sub.stats.totBytesReceived / 1000.0;
        double kbpsNow = timeDiff == 0.0 ? 0.0 : (kBytesTotalNow - rec.kBytesTotal) * 8 / timeDiff;
        if (kbpsNow < 0.0)
            kbpsNow = 0.0;
        if (kbpsNow < rec.kbits_per_second_min)
            rec.kbits_per_second_min = kbpsNow;
        if (kbpsNow > rec.kbits_per_second_max)
            rec.kbits_per_second_max = kbpsNow;
        rec.kBytesTotal = kBytesTotalNow;

        // Nothing is lost inside the TCP connection: every packet expected was received.
        const unsigned totReceivedNow = sub.stats.totNumPacketsReceived;
        const unsigned totExpectedNow = sub.stats.totNumPacketsReceived;
        const unsigned receivedNow = totReceivedNow - rec.totNumPacketsReceived;
        const unsigned expectedNow = totExpectedNow - rec.totNumPacketsExpected;
        const double lossFractionNow = expectedNow == 0 ? 0.0 : 1.0 - receivedNow / static_cast<double>(expectedNow);
        if (lossFractionNow < rec.packet_loss_fraction_min)
            rec.packet_loss_fraction_min = lossFractionNow;
        if (lossFractionNow > rec.packet_loss_fraction_max)
            rec.packet_loss_fraction_max = lossFractionNow;
        rec.totNumPacketsReceived = totReceivedNow;
        rec.totNumPacketsExpected = totExpectedNow;
    }
}

void printQOSData()
{
    envPrintf("begin_QOS_statistics\n");
    size_t i = 0;
    for (const MediaSubsession& sub : session)
    {
        if (!sub.hasRtpSource)
            continue;
        envPrintf("subsession\t%s/%s\n", sub.medium.c_str(), sub.codec.c_str());
        const qosMeasurementRecord* rec = i < qosRecords.size() ? &qosRecords[i++] : nullptr;
        const unsigned numPacketsReceived = rec ? rec->totNumPacketsReceived : 0;
        const unsigned numPacketsExpected = rec ? rec->totNumPacketsExpected : 0;
        envPrintf("num_packets_received\t%u\n", numPacketsReceived);
        envPrintf("num_packets_lost\t%d\n", static_cast<int>(numPacketsExpected - numPacketsReceived));
        if (!rec)
            continue;

        const double measurementTime = secondsBetween(rec->measurementStartTime, rec->measurementEndTime);
        envPrintf("elapsed_measurement_time\t%f\n", measurementTime);
        envPrintf("kBytes_received_total\t%f\n", rec->kBytesTotal);
        envPrintf("measurement_sampling_interval_ms\t%u\n", qosMeasurementIntervalMS);
        if (rec->kbits_per_second_max == 0)
        {
            envPrintf("kbits_per_second_min\tunavailable\nkbits_per_second_ave\tunavailable\n"
                      "kbits_per_second_max\tunavailable\n");
        }
        else
        {
            envPrintf("kbits_per_second_min\t%f\n", rec->kbits_per_second_min);
            envPrintf("kbits_per_second_ave\t%f\n", measurementTime == 0.0 ? 0.0 : 8 * rec->kBytesTotal / measurementTime);
            envPrintf("kbits_per_second_max\t%f\n", rec->kbits_per_second_max);
        }
        envPrintf("packet_loss_percentage_min\t%f\n", 100 * rec->packet_loss_fraction_min);
        double packetLossFraction =
            numPacketsExpected == 0 ? 1.0 : 1.0 - numPacketsReceived / static_cast<double>(numPacketsExpected);
        if (packetLossFraction < 0.0)
            packetLossFraction = 0.0;
        envPrintf("packet_loss_percentage_ave\t%f\n", 100 * packetLossFraction);
        envPrintf("packet_loss_percentage_max\t%f\n",
                  packetLossFraction == 1.0 ? 100.0 : 100 * rec->packet_loss_fraction_max);
        if (sub.stats.totNumPacketsReceived > 0)
        {
            const ReceptionStats& st = sub.stats;
            envPrintf("inter_packet_gap_ms_min\t%f\n", st.minInterPacketGapUS / 1000.0);
            envPrintf("inter_packet_gap_ms_ave\t%f\n", st.totalInterPacketGapsUS / 1000.0 / st.totNumPacketsReceived);
            envPrintf("inter_packet_gap_ms_max\t%f\n", st.maxInterPacketGapUS / 1000.0);
        }
    }
    envPrintf("end_QOS_statistics\n");
    deleteQOSRecords();
}

void deleteQOSRecords()
{
    qosRecords.clear();
}
}  // namespace openrtsp
