/*
 * Checks the certificate facade in two ways: against hand-filled descriptions, and against a
 * certificate generated by the engine and read through the same getters. A table pairs a getter
 * with its expected text and its expected trace record, and the first test runs every row through
 * the four cases, with a fresh context for each pair. The other tests cover object identity, the
 * factory, and the texts the engine derives for fingerprint, subject and serial. Facade objects
 * are made over a shared description, so identity is checked with isImplementedBy and not by
 * comparing facade pointers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/ZVMECertificateImpl.h"
#include "FacadeTestSupport.h"
#include "FacadeTraces.h"
#include "RootCapture.h"
#include "ZVME/ZVME.h"
#include "zor/log/Event.h"
#include "zor/net/Certificate.h"

namespace {

using zor::net::Certificate;
using zor::net::CertificateWrapper;

// The description's cases: the description itself is plain data, so no
// engine call answers false or throws.
enum Case { Filled, NoEngine, DefaultBuilt, RootGone, kCases };
// Indexed by Case, so the order here must follow the enumerators; the text appears only in failure
// messages.
const char* const kCaseNames[kCases] = {"filled", "no engine object", "default-built", "root gone"};

// Builds a two-step chain: a leaf whose rootCertificate is the signer. The signer has no
// rootCertificate of its own, so a walk up the chain ends after one step.
std::shared_ptr<CertificateWrapper> FilledDescription() {
    auto signer = std::make_shared<CertificateWrapper>();
    signer->subject = "/CN=Signer";
    auto certificate = std::make_shared<CertificateWrapper>();
    // The byte 0xFF cannot occur in well-formed UTF-8. The getter must answer it as U+FFFD, the
    // bytes EF BF BD in the subject row, so this field also covers the text conversion.
    certificate->subject = "/C=UA/O=Org\xff/CN=leaf";
    certificate->issuer = "/CN=Signer";
    certificate->serial = "1A2B";
    certificate->validFrom = "02 January 2027 16:56:39";
    certificate->validUntil = "05 January 2027 16:56:39";
    certificate->thumbprint = "5 a ff ";
    certificate->x509 = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    certificate->rootCertificate = signer;
    return certificate;
}

// One getter with its expected results. The lambdas capture nothing, which lets them convert to
// the plain function pointer held here.
struct Row {
    const char* traced;
    std::string (*run)(const ZVMECertificateImpl&);
    const char* filled;  // the other cases answer ""
};

const Row kRows[] = {
    {"-[ZVMECertificateImpl subject]", [](const ZVMECertificateImpl& o) { return o.subject(); },
     "/C=UA/O=Org\xEF\xBF\xBD/CN=leaf"},
    {"-[ZVMECertificateImpl issuer]", [](const ZVMECertificateImpl& o) { return o.issuer(); },
     "/CN=Signer"},
    {"-[ZVMECertificateImpl serial]", [](const ZVMECertificateImpl& o) { return o.serial(); },
     "1A2B"},
    {"-[ZVMECertificateImpl validFrom]", [](const ZVMECertificateImpl& o) { return o.validFrom(); },
     "02 January 2027 16:56:39"},
    {"-[ZVMECertificateImpl validUntil]",
     [](const ZVMECertificateImpl& o) { return o.validUntil(); }, "05 January 2027 16:56:39"},
    {"-[ZVMECertificateImpl thumbprint]",
     [](const ZVMECertificateImpl& o) { return o.thumbprint(); }, "5 a ff "},
    {"-[ZVMECertificateImpl X509]", [](const ZVMECertificateImpl& o) { return o.X509(); },
     "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"},
    {"-[ZVMECertificateImpl rootCertificate]",
     [](const ZVMECertificateImpl& o) {
         // The prefix keeps two outcomes apart: a signer with an empty subject would give "signer
         // ", while no signer gives "", the answer expected from the three unfilled cases.
         const auto signer = o.rootCertificate();
         return signer ? "signer " + signer->subject() : std::string();
     },
     "signer /CN=Signer"},
};

struct CertificateFacadeTest : facade::test::ContextTest {};

TEST_F(CertificateFacadeTest, EveryGetterAnswersEveryCase) {
    for (const Row& row : kRows) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(row.traced) + ", " + kCaseNames[c]);
            // A context of its own for each row and case, because RootGone marks the root as not
            // alive and that state must not reach the next round.
            facade::test::CaseContext each(queue);
            std::shared_ptr<CertificateWrapper> description;
            if (c == Filled || c == RootGone) {
                description = FilledDescription();
            } else if (c == DefaultBuilt) {
                description = std::make_shared<CertificateWrapper>();
            }
            ZVMECertificateImpl object(description, each.context);
            if (c == RootGone) {
                // Done after the object is built: the case is a living facade object whose root
                // has gone, with its filled description still in place.
                each.root.SetNotAlive();
            }
            std::vector<std::string> traces;
            std::string result;
            {
                // The capture surrounds just the getter call, so records written while the object
                // was built stay out of it. The traces are copied out before the capture ends with
                // this scope.
                zor::log::test::RootCapture capture("facade-certificate");
                result = row.run(object);
                traces = facade::test::TraceRecords(capture, "zor::net::CertificateWrapper");
            }
            EXPECT_EQ(result, c == Filled ? row.filled : "");
            // The getter's record comes first (the signer's own getter
            // follows it in the rootCertificate row).
            ASSERT_FALSE(traces.empty());
            EXPECT_EQ(traces.front(), row.traced);
        }
    }
}

// Covers what ties a facade object to its description: a null description yields no object, and
// isImplementedBy accepts the leaf's address but neither the signer's nor null.
TEST_F(CertificateFacadeTest, IdentityAndTheFactory) {
    EXPECT_EQ(ZVMECertificateImpl::CreateFromCertificate(nullptr, context), nullptr);
    const auto description = FilledDescription();
    const auto object = ZVMECertificateImpl::CreateFromCertificate(description, context);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->isImplementedBy(description.get()));
    EXPECT_FALSE(object->isImplementedBy(description->rootCertificate.get()));
    EXPECT_FALSE(object->isImplementedBy(nullptr));
    EXPECT_EQ(object->impl(), description);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The address after "ptr=" differs between runs and is left out.
    EXPECT_EQ(object->description().rfind("Class: ZVMECertificateImpl, Superclass: ZVMEObject, "
                                          "Implementor: name=zor::net::CertificateWrapper, ptr=",
                                          0),
              0u);
    // No validation collector.
    EXPECT_EQ(object->Errors(), nullptr);
    // Each step of the walk is a new object over the same description.
    const auto first = object->rootCertificate();
    const auto second = object->rootCertificate();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isImplementedBy(description->rootCertificate.get()));
    EXPECT_TRUE(second->isImplementedBy(description->rootCertificate.get()));
    EXPECT_EQ(first->subject(), second->subject());
    // The signer was filled without a rootCertificate, so the second step of the walk answers
    // null.
    EXPECT_EQ(first->rootCertificate(), nullptr);
}

// The engine's texts of a certificate, read through the facade: the
// thumbprint's bytes each as lower-case hex without a leading zero and a
// space; a self-signed certificate is its own issuer and has no signer.
TEST_F(CertificateFacadeTest, WorkedValuesOfTheThumbprintAndASelfSignedCertificate) {
    std::string pem;
    std::string key;
    ASSERT_TRUE(
        Certificate::GenerateCertificateAndPrivateKeyStrings(pem, key, Certificate::HashSHA256));
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* thumbprint;
    };
    // The second case shows both edges of the format: 0x00 becomes "0 " and not an empty group,
    // and 0x10 keeps both digits.
    const Case cases[] = {
        {{0x05}, "5 "},
        {{0x0a, 0xff, 0x00, 0x10}, "a ff 0 10 "},
        {{0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
          0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0xab, 0xcd, 0xef},
         "5 1 2 3 4 5 6 7 8 9 a b c d e f 10 ab cd ef "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thumbprint);
        auto certificate = std::make_shared<Certificate>(pem);
        ASSERT_TRUE(certificate->IsInitialized());
        // The fingerprint is replaced before the wrapper is made from the certificate, so the
        // wrapper's thumbprint text comes from these bytes and not from the generated certificate.
        certificate->SetSHA1Fingerprint(c.bytes);
        const auto object = ZVMECertificateImpl::CreateFromCertificate(
            std::make_shared<CertificateWrapper>(certificate), context);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->thumbprint(), c.thumbprint);
    }

    // The real fingerprint: 20 groups, each followed by a space.
    const auto object = ZVMECertificateImpl::CreateFromCertificate(
        std::make_shared<CertificateWrapper>(std::make_shared<Certificate>(pem)), context);
    ASSERT_NE(object, nullptr);
    const std::string thumbprint = object->thumbprint();
    ASSERT_FALSE(thumbprint.empty());
    EXPECT_EQ(thumbprint.back(), ' ');
    std::size_t groups = 0;
    // Steps from group to group. With "5 a ff " the position goes 0, 2, 4, 7 and the loop ends at
    // the size, 7, with three groups counted. A text without the final space would fail the npos
    // check inside.
    for (std::size_t at = 0; at < thumbprint.size(); ++groups) {
        const std::size_t space = thumbprint.find(' ', at);
        ASSERT_NE(space, std::string::npos);
        const std::string group = thumbprint.substr(at, space - at);
        ASSERT_TRUE(group.size() == 1 || group.size() == 2) << thumbprint;
        EXPECT_EQ(group.find_first_not_of("0123456789abcdef"), std::string::npos) << thumbprint;
        // A two-digit group starting with 0 would mean a padded byte, such as "05" for 0x05; the
        // byte 0x00 is the single digit "0" and does not get here.
        if (group.size() == 2) {
            EXPECT_NE(group[0], '0') << thumbprint;
        }
        at = space + 1;
    }
    EXPECT_EQ(groups, 20u) << thumbprint;
    EXPECT_EQ(object->subject(), "/C=UA/CN=WebRTC");
    // Equal subject and issuer mark the certificate as its own issuer; the next check shows that
    // it is not handed out as its own signer.
    EXPECT_EQ(object->subject(), object->issuer());
    EXPECT_EQ(object->rootCertificate(), nullptr);
    EXPECT_EQ(object->X509(), pem);
    // No character outside the set means upper-case hex throughout, unlike the thumbprint's lower
    // case. The check after it rules out a leading zero.
    EXPECT_EQ(object->serial().find_first_not_of("0123456789ABCDEF"), std::string::npos)
        << object->serial();
    EXPECT_NE(object->serial().front(), '0');
}

}  // namespace
