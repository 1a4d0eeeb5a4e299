// The one conversion between the two temperature scales that the requests and the gateway's
// format change use, so that a value converted by either reads the same.
#ifndef HUBRIX_WEB_TEMPERATURE_H
#define HUBRIX_WEB_TEMPERATURE_H

namespace HX
{
// x in Celsius to Fahrenheit when bToFahrenheit, else x in Fahrenheit to Celsius.
inline double ConvertTemperature(double x, bool bToFahrenheit)
{
    return bToFahrenheit ? x * 9 / 5 + 32 : (x - 32) * 5 / 9;
}
}  // namespace HX

#endif
