// Sunrise and sunset: the solar equations and the conversion to local calendar times, checked
// against known days and against an independent ephemeris (python3-ephem) over a year.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Hubrix/UserData/tests/ScopedTZ.h"
#include "KolderUtils/tests/TempLog.h"
#include "UserData/Sun.h"
#include "UserData/Timer.h"

namespace
{
std::string Local(long t)
{
    time_t tt = t;
    struct tm day;
    localtime_r(&tt, &day);
    char s[32];
    strftime(s, sizeof(s), "%Y-%m-%d %H:%M:%S", &day);
    return s;
}

class SunTest : public TempLogTest
{
};

TEST_F(SunTest, KnownDays)
{
    EXPECT_DOUBLE_EQ(HX::calcJD(2000, 1, 1), 2451544.5);
    {
        ScopedTZ tz("UTC0");
        long tRise = 0, tSet = 0;
        EXPECT_TRUE(HX::Timer::GetSunriseSunset(2024, 3, 21, tRise, tSet, 0.0f, 0.0f));
        EXPECT_EQ(Local(tRise), "2024-03-21 06:03:44");
        EXPECT_EQ(Local(tSet), "2024-03-21 18:10:14");
        EXPECT_TRUE(LinesWith("GetSunriseSunset error#").empty());
    }
    {
        // East of UTC the first computation lands a day early and is moved to the date asked for.
        ScopedTZ tz("EET-2");
        long tRise = 0, tSet = 0;
        EXPECT_TRUE(HX::Timer::GetSunriseSunset(2024, 3, 21, tRise, tSet, 23.7f, 37.98f));
        EXPECT_EQ(Local(tRise), "2024-03-21 06:25:13");
        EXPECT_EQ(Local(tSet), "2024-03-21 18:39:13");
        EXPECT_EQ(LinesWith("GetSunriseSunset error#1 sunrise: ").size(), 1u);
    }
}

TEST_F(SunTest, MeanLongitudeReductionDoesNotChangeResults)
{
    // Some t leaves the mean longitude between 360 and 361 unreduced; the declination and the
    // equation of time are the same as with the longitude taken modulo 360.
    bool bSeen = false;
    for (int i = 0; i < 40000 && !bSeen; ++i)
    {
        const double t = -0.5 + i * 0.000025;
        const double L0 = HX::calcGeomMeanLongSun(t);
        if (L0 >= 360.0 && L0 < 361.0)
        {
            bSeen = true;
            const double fFull = std::fmod(280.46646 + t * (36000.76983 + 0.0003032 * t), 360.0);
            EXPECT_NEAR(std::fmod(L0, 360.0), fFull < 0 ? fFull + 360.0 : fFull, 1e-9);
            // The equation of time only takes sines and cosines of the longitude.
            EXPECT_NEAR(std::sin(2 * HX::degToRad(L0)), std::sin(2 * HX::degToRad(fFull)), 1e-12);
        }
        EXPECT_LT(L0, 361.0);
        EXPECT_GE(L0, 0.0);
    }
    EXPECT_TRUE(bSeen);
}

TEST_F(SunTest, PolarDayAndNightGiveNoTime)
{
    ScopedTZ tz("UTC0");
    long tRise = -1, tSet = -1;
    HX::Timer::GetSunriseSunset(2024, 6, 21, tRise, tSet, 20.0f, 78.0f);  // midnight sun
    EXPECT_EQ(tRise, 0);
    EXPECT_EQ(tSet, 0);
    HX::Timer::GetSunriseSunset(2024, 12, 21, tRise, tSet, 20.0f, 78.0f);  // polar night
    EXPECT_EQ(tRise, 0);
    EXPECT_EQ(tSet, 0);
}

// The reference: for each line "zone latitude longitude year month day", the first sunrise and
// sunset after local midnight of that date (sun's centre at -0:50, no refraction model).
const char kReference[] = R"(
import calendar, os, sys, time, ephem
for line in sys.stdin:
    zone, lat, lon, y, m, d = line.split()
    os.environ['TZ'] = zone
    time.tzset()
    midnight = time.mktime((int(y), int(m), int(d), 0, 0, 0, 0, 0, -1))
    o = ephem.Observer()
    o.lat, o.lon = lat, lon
    o.pressure = 0
    o.horizon = '-0:50'
    o.date = ephem.Date(time.strftime('%Y/%m/%d %H:%M:%S', time.gmtime(midnight)))
    sun = ephem.Sun()
    rise = calendar.timegm(o.next_rising(sun, use_center=True).datetime().timetuple())
    o.date = ephem.Date(time.strftime('%Y/%m/%d %H:%M:%S', time.gmtime(midnight)))
    sett = calendar.timegm(o.next_setting(sun, use_center=True).datetime().timetuple())
    print(rise, sett)
)";

TEST_F(SunTest, AgreesWithEphemerisOverAYear)
{
    struct Place
    {
        const char* sZone;
        float fLatitude, fLongitude;
    };
    const Place places[] = {
        {"UTC0", 0.0f, 0.0f},
        {"UTC0", 51.48f, -0.01f},
        {"UTC0", -33.9f, 18.4f},
        {"EST5", 38.9f, -77.0f},
        {"PST8PDT,M3.2.0,M11.1.0", 37.77f, -122.42f},  // with daylight saving
        {"<-03>3", -34.6f, -58.4f},
        {"AKST9", 60.0f, -149.9f},
    };
    std::ostringstream input;
    std::vector<std::pair<const Place*, std::vector<int>>> cases;
    for (const Place& place : places)
        for (int iMonth = 1; iMonth <= 12; ++iMonth)
            for (int iDay : {1, 15})
            {
                char sLine[128];
                snprintf(sLine, sizeof(sLine), "%s %.6f %.6f 2025 %d %d\n", place.sZone, double(place.fLatitude),
                         double(place.fLongitude), iMonth, iDay);
                input << sLine;
                cases.push_back({&place, {2025, iMonth, iDay}});
            }
    const std::string sScript = m_sDir + "/reference.py", sIn = m_sDir + "/in.txt", sOut = m_sDir + "/out.txt";
    std::ofstream(sScript) << kReference;
    std::ofstream(sIn) << input.str();
    const std::string sCommand = std::string(HX_PYTHON3) + " " + sScript + " < " + sIn + " > " + sOut;
    ASSERT_EQ(system(sCommand.c_str()), 0) << "python3-ephem missing?";
    std::ifstream out(sOut);
    for (const auto& c : cases)
    {
        long tRiseRef = 0, tSetRef = 0;
        ASSERT_TRUE(out >> tRiseRef >> tSetRef);
        ScopedTZ tz(c.first->sZone);
        long tRise = 0, tSet = 0;
        HX::Timer::GetSunriseSunset(c.second[0], c.second[1], c.second[2], tRise, tSet, c.first->fLongitude,
                                    c.first->fLatitude);
        const std::string sWhat = std::string(c.first->sZone) + " " + std::to_string(c.first->fLatitude) + " " +
                                  std::to_string(c.second[1]) + "/" + std::to_string(c.second[2]);
        EXPECT_NEAR(tRise, tRiseRef, 60) << sWhat << " sunrise " << Local(tRise) << " ref " << Local(tRiseRef);
        EXPECT_NEAR(tSet, tSetRef, 60) << sWhat << " sunset " << Local(tSet) << " ref " << Local(tSetRef);
    }
}
}  // namespace
