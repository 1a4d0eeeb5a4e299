// The one way a request handler replaces its answer buffer. JobHandler_Hubrix::SetRequestAnswer
// (a C text) comes down to these; handlers outside the engine class call them directly.
#ifndef HUBRIX_ENGINE_REQUESTANSWER_H
#define HUBRIX_ENGINE_REQUESTANSWER_H

#include <stddef.h>

#include <string>

namespace HX
{
// Replaces the answer by a malloc'd copy of the iSize bytes at pData, followed by a 0 so that a
// text answer reads as a C string; iAnswerLength is iSize (0 when memory runs out, the answer then
// null). sType becomes the answer type; a null sType leaves the type as it is, for handlers that
// answer in the form the client asked for.
void SetRequestAnswer(char*& pAnswer, int& iAnswerLength, std::string& sAnswerType, const char* pData, size_t iSize,
                      const char* sType);

inline void SetRequestAnswer(char*& pAnswer, int& iAnswerLength, std::string& sAnswerType, const std::string& sText,
                             const char* sType)
{
    SetRequestAnswer(pAnswer, iAnswerLength, sAnswerType, sText.data(), sText.size(), sType);
}

// The error form of a data request that stores something: the text "ERROR: " and the reason (for
// instance a refusal of the user data's rules, UserData::TakeRefusal, or a write that failed).
// Whatever the request stores, an answer of this form says that it did not store what was asked.
void SetRequestError(char*& pAnswer, int& iAnswerLength, std::string& sAnswerType, const char* sReason);
}  // namespace HX

#endif
