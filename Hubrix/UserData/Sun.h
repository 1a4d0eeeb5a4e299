// Sunrise and sunset: the standard solar-position equations (Julian day, the sun's declination,
// the equation of time, the hour angle of the sun at the horizon), in double precision.
//
// Angles are in degrees unless a function says otherwise; t is in Julian centuries since J2000.0.
// Longitudes here are positive to the WEST (HX::Timer::GetSunriseSunset negates the user's east
// positive longitude before calling in).
#ifndef HUBRIX_USERDATA_SUN_H
#define HUBRIX_USERDATA_SUN_H

namespace HX
{
double degToRad(double fDeg);
double radToDeg(double fRad);
// Julian day of 0:00 UTC of the Gregorian date.
double calcJD(int iYear, int iMonth, int iDay);
double calcTimeJulianCent(double jd);
double calcJDFromJulianCent(double t);
double calcGeomMeanLongSun(double t);
double calcGeomMeanAnomalySun(double t);
double calcEccentricityEarthOrbit(double t);
double calcSunEqOfCenter(double t);
double calcSunTrueLong(double t);
double calcSunApparentLong(double t);
double calcMeanObliquityOfEcliptic(double t);
double calcObliquityCorrection(double t);
double calcSunDeclination(double t);
// Minutes.
double calcEquationOfTime(double t);
// Radians; NaN when the sun does not rise or set that day at that latitude.
double calcHourAngleSunrise(double fLatitude, double fDeclination);
double calcHourAngleSunset(double fLatitude, double fDeclination);
// Minutes after 0:00 UTC of the Julian day jd; NaN when there is no sunrise (sunset) that day.
double calcSunriseUTC(double jd, double fLatitude, double fLongitudeWest);
double calcSunsetUTC(double jd, double fLatitude, double fLongitudeWest);
// Where the sun stands all through the Julian day jd at the latitude: 1 above the horizon (polar
// day), -1 below it (polar night), 0 when it rises and sets.
int calcPolarDayNight(double jd, double fLatitude);
}  // namespace HX

#endif
