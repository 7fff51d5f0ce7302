/*
 * Describes a GET request; type() returns Get.
 */
#pragma once

#include "common/http/ihttprequest.h"

class GetHttpRequest final : public IHttpRequest
{
public:
    int type() const override { return Get; }
};
