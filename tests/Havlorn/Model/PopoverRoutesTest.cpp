// The tab a havlorn:// URL opens: only the one known form counts, the first
// "tab" item decides, and the tab goes through the route table.
#include "Havlorn/Model/PopoverRoutes.h"

#include <gtest/gtest.h>

using namespace havlorn;

TEST(PopoverRoutes, mainTabForURL) {
    struct Case {
        const char* url;
        std::optional<std::string> tab;
    };
    const Case cases[] = {
        {"havlorn://open?tab=cpu", "cpu"},
        {"havlorn://open?tab=plans", "agents"},
        {"havlorn://open?tab=awake", "agents"},
        {"havlorn://open?tab=storage", "storage"},
        {"havlorn://open?tab=neural", "overview"},
        {"havlorn://open?tab=CPU", "overview"},
        {"havlorn://open?tab=", "overview"},
        {"havlorn://open?other=cpu", "overview"},
        {"havlorn://open", "overview"},
        {"havlorn://open?", "overview"},
        // The first "tab" item decides, even without a value.
        {"havlorn://open?tab&tab=cpu", "overview"},
        {"havlorn://open?tab=memory&tab=cpu", "memory"},
        {"havlorn://open?x=1&tab=left%42ehind", "leftBehind"},
        // A query that does not parse: overview.
        {"havlorn://open?tab=%zz", "overview"},
        // Any other host, a path, port, user or fragment: not a link of the application.
        {"havlorn://evil.example/x?tab=docker", std::nullopt},
        {"havlorn://elsewhere?tab=docker", std::nullopt},
        {"havlorn://OPEN?tab=cpu", std::nullopt},
        {"havlorn://%6Fpen?tab=cpu", std::nullopt},
        {"havlorn://opened?tab=cpu", std::nullopt},
        {"havlorn://open/?tab=cpu", std::nullopt},
        {"havlorn://open/x?tab=cpu", std::nullopt},
        {"havlorn://open:80?tab=cpu", std::nullopt},
        {"havlorn://me@open?tab=cpu", std::nullopt},
        {"havlorn://open#tab=cpu", std::nullopt},
        {"havlorn://open?tab=cpu#x", std::nullopt},
        {"havlorn:opaque?tab=memory", std::nullopt},
        {"havlorn:open?tab=memory", std::nullopt},
        {"havlorn:", std::nullopt},
        // Other schemes, or this one in another case, are ignored.
        {"HAVLORN://open?tab=cpu", std::nullopt},
        {"Havlorn://open?tab=cpu", std::nullopt},
        {"https://havlorn/open?tab=cpu", std::nullopt},
        {"havlornx://open?tab=cpu", std::nullopt},
        {"/open?tab=cpu", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PopoverRoutes::mainTabForURL(c.url), c.tab) << c.url;
}
