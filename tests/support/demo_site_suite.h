// A demo site served in-process for the tests of one suite, on a free port of the loopback address.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "demo-site/demo_site.h"

namespace torvane::testing {

class DemoSiteSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Never route the loopback tests through a proxy of the environment.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        site_ = StartSite(0);
    }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }
    static std::string Url(const std::string& target) { return site_->BaseUrl() + target; }
    // Another site, answering after the given latency; the caller deletes it.
    static demo::DemoSite* StartSite(int latencyMs) {
        demo::DemoSiteOptions o;
        o.port = 0;
        o.latencyMs = latencyMs;
        auto* site = new demo::DemoSite(o);
        EXPECT_TRUE(site->Start());
        return site;
    }

    static inline demo::DemoSite* site_ = nullptr;
};

}  // namespace torvane::testing
