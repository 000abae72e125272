/*
 * Checks where a certificate retrieval report goes: to the handlers added to the provider while it
 * has no endpoint, and to the endpoint's sink once one is set. One report is fired in each phase
 * with different state and reason values, so a report that lands in the wrong list shows at once.
 * A recording appender on the endpoint's log category collects the log text of the same run, in
 * which the event name must appear and the key must not.
 */
#include "zor/msproto/ClientCertificateProvider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "RecordingAppender.h"
#include "TestEndpoint.h"
#include "TestFiles.h"
#include "zor/log/Category.h"
#include "zor/log/Priority.h"

namespace {

using zor::log::test::RecordingAppender;

// Joins the four arguments of a report into one line, so a single comparison covers them all:
// KDCRS_InProgress with KDCRRC_None becomes "2 0 PRIVATE-KEY-PEM CERT-PEM".
class Recorder : public EndpointEventHandlerDefaultImpl {
public:
    void OnCertificateRetrievalState(KDCertificateRetrievalState state,
                                     KDCertificateRetrievalReasonCode reason,
                                     const std::string& key,
                                     const std::string& certificate) override {
        seen.push_back(std::to_string(state) + " " + std::to_string(reason) + " " + key + " " +
                       certificate);
    }
    std::vector<std::string> seen;
};

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(ClientCertificateProviderTest, ReportsReachTheEndpointOrItsOwnHandlersWithoutLoggingTheKey) {
    zor::log::Category& category = zor::log::Category::GetInstance("endpoint.base.#main");
    auto appender = std::make_unique<RecordingAppender>();
    // Taken before the move, which leaves appender empty; usable until remove_all_appenders below.
    RecordingAppender& log = *appender;
    category.AddAppender(std::move(appender));
    category.SetPriority(zor::log::Priority::Trace);

    zor::test::TempDir dir;
    auto store = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("endpoint.conf"));
    auto parts = std::make_shared<endpoint::test::TestEndpointParts>();
    {
        auto endpoint = std::make_unique<endpoint::test::TestEndpoint>("main", store, parts);
        std::vector<std::string> atEndpoint;
        endpoint->SetCertificateRetrievalSink(
            [&](KDCertificateRetrievalState state, KDCertificateRetrievalReasonCode reason,
                const std::string& key, const std::string& certificate) {
                atEndpoint.push_back(std::to_string(state) + " " + std::to_string(reason) + " " +
                                     key + " " + certificate);
            });
        Recorder own;
        ClientCertificateProvider provider(store, nullptr);
        provider.AddHandler(&own);

        provider.FireOnCertificateRetrievalState(KDCRS_InProgress, KDCRRC_None, "PRIVATE-KEY-PEM",
                                                 "CERT-PEM");
        provider.SetEndpoint(endpoint.get());
        provider.FireOnCertificateRetrievalState(KDCRS_Failed, KDCRRC_AuthenticationFailed,
                                                 "PRIVATE-KEY-PEM", "CERT-PEM");

        // Comparing whole lists also shows that the second report did not reach the provider's own
        // handler as well.
        EXPECT_EQ(own.seen, std::vector<std::string>{"2 0 PRIVATE-KEY-PEM CERT-PEM"});
        EXPECT_EQ(atEndpoint, std::vector<std::string>{"1 2 PRIVATE-KEY-PEM CERT-PEM"});
        EXPECT_TRUE(Contains(log.Messages(), "OnCertificateRetrievalState"));
        EXPECT_FALSE(Contains(log.Messages(), "PRIVATE-KEY-PEM"));

        provider.SetEndpoint(nullptr);
        provider.Terminate();
        // Nobody called RemoveHandler for own: Terminate is what empties the handler list and puts
        // the state back to KDCRS_None.
        EXPECT_FALSE(provider.HasHandler(&own));
        EXPECT_EQ(provider.GetState(), KDCRS_None);
    }
    // GetInstance hands out a shared category, so the appender and the Trace level would otherwise
    // carry over into later tests.
    category.remove_all_appenders();
    category.SetPriority(zor::log::Priority::NotSet);
}

}  // namespace
