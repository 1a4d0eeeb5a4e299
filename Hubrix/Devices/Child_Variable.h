// HX::Child_Variable: one variable value that a child description sets on its device.
#ifndef HUBRIX_DEVICES_CHILD_VARIABLE_H
#define HUBRIX_DEVICES_CHILD_VARIABLE_H

#include <string>

namespace HX
{
class Child_Variable
{
public:
    Child_Variable(std::string sServiceId, std::string sVariable, std::string sValue)
        : m_sServiceId(std::move(sServiceId)), m_sVariable(std::move(sVariable)), m_sValue(std::move(sValue))
    {
    }

    std::string m_sServiceId;
    std::string m_sVariable;
    std::string m_sValue;
};
}  // namespace HX

#endif
