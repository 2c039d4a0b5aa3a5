// SPDX-License-Identifier: MIT
#include "engine/DecmpfsInlineError.h"

namespace kelvane::engine {

// Each case is shown as its name followed by its fields, each field labeled with its member name.
std::string DecmpfsInlineCases::describe(const payloadTooLarge& c)
{
    return caseText("payloadTooLarge", {labeled("payloadBytes", c.payloadBytes), labeled("max", c.max)});
}

std::string DecmpfsInlineCases::describe(const unsupportedCompressionType& c)
{
    // The type appears by its case name, with no label.
    return caseText("unsupportedCompressionType", {std::string(caseName(c.type))});
}

std::string DecmpfsInlineCases::describe(const truncatedPayload& c)
{
    return caseText("truncatedPayload", {labeled("needed", c.needed), labeled("got", c.got)});
}

std::string DecmpfsInlineCases::describe(const payloadBeyondSize& c)
{
    return caseText("payloadBeyondSize", {labeled("size", c.size), labeled("got", c.got)});
}

}  // namespace kelvane::engine
