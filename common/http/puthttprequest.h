/*
 * Describes a PUT request; type() returns Put.
 */
#pragma once

#include "common/http/ihttprequest.h"

class PutHttpRequest final : public IHttpRequest
{
public:
    int type() const override { return Put; }
};
