// RA_Config: the base of the settings readers. Holds nothing; its destructor is virtual so a
// reader can be released through the base.
#ifndef KOLDERUTILS_RA_CONFIG_H
#define KOLDERUTILS_RA_CONFIG_H

class RA_Config
{
public:
    virtual ~RA_Config() = default;
};

#endif
