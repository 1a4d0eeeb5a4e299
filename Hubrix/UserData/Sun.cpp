#include "UserData/Sun.h"

#include <math.h>

namespace HX
{
namespace
{
const double kPi = 3.141592653589793;
// The sun's upper limb touching the horizon, refraction included.
const double kZenith = 90.833;

double UTCOfEvent(double jd, double fLatitude, double fLongitudeWest, bool bSunrise)
{
    auto minutes = [&](double t) {
        const double fHourAngle = bSunrise ? calcHourAngleSunrise(fLatitude, calcSunDeclination(t))
                                           : calcHourAngleSunset(fLatitude, calcSunDeclination(t));
        return 720.0 + 4.0 * (fLongitudeWest - radToDeg(fHourAngle)) - calcEquationOfTime(t);
    };
    const double t = calcTimeJulianCent(jd);
    // The first pass places the event within the day; the second takes the sun's position then.
    const double fFirst = minutes(t);
    const double t2 = calcTimeJulianCent(calcJDFromJulianCent(t) + fFirst / 1440.0);
    return minutes(t2);
}
}  // namespace

double degToRad(double fDeg)
{
    return kPi * fDeg / 180.0;
}

double radToDeg(double fRad)
{
    return 180.0 * fRad / kPi;
}

double calcJD(int iYear, int iMonth, int iDay)
{
    if (iMonth < 3)
    {
        iYear -= 1;
        iMonth += 12;
    }
    const double A = floor(iYear / 100.0);
    const double B = double(int(2 - A + floor(A * 0.25)));
    return floor(365.25 * (iYear + 4716)) + floor(30.6001 * (iMonth + 1)) + iDay + B - 1524.5;
}

double calcTimeJulianCent(double jd)
{
    return (jd - 2451545.0) / 36525.0;
}

double calcJDFromJulianCent(double t)
{
    return t * 36525.0 + 2451545.0;
}

double calcGeomMeanLongSun(double t)
{
    double L0 = 280.46646 + t * (36000.76983 + 0.0003032 * t);
    // Values from 360 up to 361 stay as they are: every later use goes through sin and cos. (Compared
    // as a double: a NaN from a bad time must not be converted to an integer.)
    while (L0 >= 361.0)
        L0 -= 360.0;
    while (L0 < 0)
        L0 += 360.0;
    return L0;
}

double calcGeomMeanAnomalySun(double t)
{
    return 357.52911 + t * (35999.05029 - 0.0001537 * t);
}

double calcEccentricityEarthOrbit(double t)
{
    return 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
}

double calcSunEqOfCenter(double t)
{
    const double m = degToRad(calcGeomMeanAnomalySun(t));
    return sin(m) * (1.914602 - t * (0.004817 + 0.000014 * t)) + sin(2 * m) * (0.019993 - 0.000101 * t) +
           sin(3 * m) * 0.000289;
}

double calcSunTrueLong(double t)
{
    return calcGeomMeanLongSun(t) + calcSunEqOfCenter(t);
}

double calcSunApparentLong(double t)
{
    return calcSunTrueLong(t) - 0.00569 - 0.00478 * sin(degToRad(125.04 - 1934.136 * t));
}

double calcMeanObliquityOfEcliptic(double t)
{
    return 23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
}

double calcObliquityCorrection(double t)
{
    return calcMeanObliquityOfEcliptic(t) + 0.00256 * cos(degToRad(125.04 - 1934.136 * t));
}

double calcSunDeclination(double t)
{
    return radToDeg(asin(sin(degToRad(calcObliquityCorrection(t))) * sin(degToRad(calcSunApparentLong(t)))));
}

double calcEquationOfTime(double t)
{
    const double epsilon = calcObliquityCorrection(t);
    const double l0 = degToRad(calcGeomMeanLongSun(t));
    const double e = calcEccentricityEarthOrbit(t);
    const double m = degToRad(calcGeomMeanAnomalySun(t));
    double y = tan(degToRad(epsilon) * 0.5);
    y *= y;
    const double E = y * sin(2.0 * l0) - 2.0 * e * sin(m) + 4.0 * e * y * sin(m) * cos(2.0 * l0) -
                     0.5 * y * y * sin(4.0 * l0) - 1.25 * e * e * sin(2.0 * m);
    return 4.0 * radToDeg(E);
}

double calcHourAngleSunrise(double fLatitude, double fDeclination)
{
    const double phi = degToRad(fLatitude);
    const double delta = degToRad(fDeclination);
    return acos(cos(degToRad(kZenith)) / (cos(phi) * cos(delta)) - tan(phi) * tan(delta));
}

double calcHourAngleSunset(double fLatitude, double fDeclination)
{
    return -calcHourAngleSunrise(fLatitude, fDeclination);
}

double calcSunriseUTC(double jd, double fLatitude, double fLongitudeWest)
{
    return UTCOfEvent(jd, fLatitude, fLongitudeWest, true);
}

double calcSunsetUTC(double jd, double fLatitude, double fLongitudeWest)
{
    return UTCOfEvent(jd, fLatitude, fLongitudeWest, false);
}
int calcPolarDayNight(double jd, double fLatitude)
{
    // The argument of the hour angle's arc cosine at noon: past 1 the sun never climbs to the
    // horizon, below -1 it never sinks to it.
    const double phi = degToRad(fLatitude);
    const double delta = degToRad(calcSunDeclination(calcTimeJulianCent(jd + 0.5)));
    const double x = cos(degToRad(kZenith)) / (cos(phi) * cos(delta)) - tan(phi) * tan(delta);
    return x < -1.0 ? 1 : x > 1.0 ? -1 : 0;
}
}  // namespace HX
