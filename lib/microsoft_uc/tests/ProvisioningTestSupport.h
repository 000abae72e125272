/*
 * Supplies matching test data for provisioning: a server document as text, the rows expected after
 * parsing it, and a function that flattens a parsed record into such rows. A test parses the
 * document, passes the record through Fields and compares the result with the expected table in
 * one equality check. Document and table must change together; for instance, the value True is
 * expected as true for enableBWPolicyCheck but as false for AllowIPVideo. The location profile and
 * roaming-self texts stand apart from that pair and have no expected table here.
 */
#pragma once

// A whole provisioning answer as a UC server sends it, a record as a table
// of (field, value) rows in declared order for comparing records, and the
// location-profile and roaming-self answers of the refresh cycle.

#include <string>
#include <utility>
#include <vector>

#include "zor/msproto/ProvisioningData.h"

namespace zor::msproto::test {

// Every group and field, a text with spaces around it (kept as it stands),
// an empty dial-mask piece, capitalised flags and the conference URI after
// the focus factory.
inline const std::string kFullProvisioningDocument =
    R"(<?xml version="1.0" encoding="utf-8"?>
<provisionGroupList xmlns="http://schemas.microsoft.com/2006/09/sip/provisiongrouplist-notification">
  <provisionGroup name="ServerConfiguration">
    <focusFactoryUri>sip:alice@example.com;gruu;opaque=app:conf:focusfactory</focusFactoryUri>
    <mrasUri>sip:mras.example.com@example.com;gruu;opaque=srvr:MRAS:abc</mrasUri>
    <ucMaxVideoRateAllowed>Hd720p15M</ucMaxVideoRateAllowed>
    <ucPC2PCAVEncryption>SupportEncryption</ucPC2PCAVEncryption>
    <lisInternalUrl>https://lis.example.com/LocationInformation/liservice.svc</lisInternalUrl>
    <enableBWPolicyCheck>True</enableBWPolicyCheck>
    <ucPortRangeEnabled>TRUE</ucPortRangeEnabled>
    <ucMinMediaPort>20000</ucMinMediaPort>
    <ucMaxMediaPort>30000</ucMaxMediaPort>
  </provisionGroup>
  <provisionGroup name="locationPolicy">
    <propertyEntryList>
      <property name="EnhancedEmergencyServicesEnabled">true</property>
      <property name="LocationPolicyTagID"> user-tag 7 </property>
      <property name="UseLocationForE911Only">true</property>
      <property name="EmergencyDialString">911</property>
      <property name="EmergencyDialMask">911;112;;999</property>
      <property name="ConferenceUri">sip:+14255550100@example.com;user=phone</property>
      <property name="Unknown">ignored</property>
    </propertyEntryList>
  </provisionGroup>
  <provisionGroup name="meetingPolicy">
    <instance>
      <property name="AllowIPAudio">true</property>
      <property name="AllowIPVideo">True</property>
      <property name="EnablePSTNConferencing">true</property>
      <property name="MeetingSize">250</property>
    </instance>
  </provisionGroup>
</provisionGroupList>
)";

using FieldTable = std::vector<std::pair<std::string, std::string>>;

// Turns a record into text rows so that two records compare with plain vector equality, and a
// failed check prints field names next to their values. Strings are copied unchanged, so spaces
// around a value, as in LocationPolicyTagID, remain significant. A field of ProvisioningData
// without a row here is not compared at all, so a new field needs a row in this list and one in
// kFullProvisioningRecord.
inline FieldTable Fields(const ProvisioningData& d) {
    // Always yields lower-case words, whatever spelling the document used, because the record
    // holds only a bool by then.
    const auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    std::string masks;
    // Joins the masks with a bar, while the document separates them with semicolons. The
    // document's 911;112;;999 is expected as 911|112|999, which shows that the empty piece never
    // reached the record: kept as an element, it would give 911|112||999.
    for (const std::string& m : d.EmergencyDialMask) {
        // The separator depends on the text gathered so far, not on the position. An empty first
        // mask therefore leaves no trace: an empty piece followed by 112 gives 112, the same as
        // 112 alone. No masks at all give an empty value, and the row is still present.
        masks += (masks.empty() ? "" : "|") + m;
    }
    // The order of the rows matters, since vectors compare position by position. It has to match
    // kFullProvisioningRecord, not the order in the XML, where for example ConferenceUri comes
    // before the meeting fields but is the last row here. Numbers are written in decimal without
    // padding, so a MeetingSize of 250 becomes the text 250.
    return {
        {"focusFactoryUri", d.focusFactoryUri},
        {"mrasUri", d.mrasUri},
        {"ucMaxVideoRateAllowed", d.ucMaxVideoRateAllowed},
        {"ucPC2PCAVEncryption", d.ucPC2PCAVEncryption},
        {"lisInternalUrl", d.lisInternalUrl},
        {"EnhancedEmergencyServicesEnabled", flag(d.EnhancedEmergencyServicesEnabled)},
        {"LocationPolicyTagID", d.LocationPolicyTagID},
        {"UseLocationForE911Only", flag(d.UseLocationForE911Only)},
        {"EmergencyDialString", d.EmergencyDialString},
        {"EmergencyDialMask", masks},
        {"enableBWPolicyCheck", flag(d.enableBWPolicyCheck)},
        {"ucPortRangeEnabled", flag(d.ucPortRangeEnabled)},
        {"ucMinMediaPort", std::to_string(d.ucMinMediaPort)},
        {"ucMaxMediaPort", std::to_string(d.ucMaxMediaPort)},
        {"EnablePSTNConferencing", flag(d.EnablePSTNConferencing)},
        {"AllowIPAudio", flag(d.AllowIPAudio)},
        {"AllowIPVideo", flag(d.AllowIPVideo)},
        {"MeetingSize", std::to_string(d.MeetingSize)},
        {"ConferenceUri", d.ConferenceUri},
    };
}

// A location profile of three rules, the second without its Translation.
inline constexpr char kThreeRules[] =
    R"(<LocationProfileDescription xmlns="http://schemas.microsoft.com/2007/03/locationProfileDescription">)"
    "<Name>Site A</Name>"
    "<Rule><Pattern>^(\\d{4})$</Pattern><Translation>+4930123$1</Translation>"
    "<InternalEnterpriseExtension>true</InternalEnterpriseExtension></Rule>"
    "<Rule><Pattern>^0(\\d+)$</Pattern>"
    "<InternalEnterpriseExtension>false</InternalEnterpriseExtension></Rule>"
    "<Rule><Pattern>^00(\\d+)$</Pattern><Translation>+$1</Translation>"
    "<InternalEnterpriseExtension>True</InternalEnterpriseExtension></Rule>"
    "</LocationProfileDescription>\n";

// Roaming-self user properties whose mode and line URI carry spaces.
inline constexpr char kRoamingData[] =
    R"(<roamingData xmlns="http://schemas.microsoft.com/2006/09/sip/roaming-self">)"
    R"(<categories xmlns="http://schemas.microsoft.com/2006/09/sip/categories">)"
    R"(<category name="userProperties"><userProperties>)"
    "<telephonyMode>\n  RemoteCallControl\t</telephonyMode>"
    "<lines><line lineServer=\"sip:pbx@example.com\">  tel:+493012345 \r\n</line></lines>"
    "</userProperties></category></categories></roamingData>\n";

// The record of kFullProvisioningDocument.
inline const FieldTable kFullProvisioningRecord = {
    {"focusFactoryUri", "sip:alice@example.com;gruu;opaque=app:conf:focusfactory"},
    {"mrasUri", "sip:mras.example.com@example.com;gruu;opaque=srvr:MRAS:abc"},
    {"ucMaxVideoRateAllowed", "Hd720p15M"},
    {"ucPC2PCAVEncryption", "SupportEncryption"},
    {"lisInternalUrl", "https://lis.example.com/LocationInformation/liservice.svc"},
    {"EnhancedEmergencyServicesEnabled", "true"},
    {"LocationPolicyTagID", " user-tag 7 "},
    {"UseLocationForE911Only", "true"},
    {"EmergencyDialString", "911"},
    {"EmergencyDialMask", "911|112|999"},
    {"enableBWPolicyCheck", "true"},
    {"ucPortRangeEnabled", "true"},
    {"ucMinMediaPort", "20000"},
    {"ucMaxMediaPort", "30000"},
    {"EnablePSTNConferencing", "true"},
    {"AllowIPAudio", "true"},
    {"AllowIPVideo", "false"},
    {"MeetingSize", "250"},
    {"ConferenceUri", "sip:+14255550100@example.com;user=phone"},
};

}  // namespace zor::msproto::test
