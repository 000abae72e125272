#pragma once

#include <regex>
#include <string>

#include "TestFiles.h"

// The schema of the three hardware reports, written from their element
// tables: order, presence and the forms of the printed numbers.
inline constexpr char kHardwareReportSchema[] = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"
           xmlns:me="http://www.zelvane.com/mediaengine/2009/namespace"
           targetNamespace="http://www.zelvane.com/mediaengine/2009/namespace"
           elementFormDefault="qualified">
  <xs:simpleType name="memory"><xs:restriction base="xs:string">
    <xs:pattern value="[0-9]+ MB"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="build"><xs:restriction base="xs:string">
    <xs:pattern value="Build: .*"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="flag"><xs:restriction base="xs:string">
    <xs:enumeration value="0"/><xs:enumeration value="1"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="yesNo"><xs:restriction base="xs:string">
    <xs:enumeration value="YES"/><xs:enumeration value="NO"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="remoteMode"><xs:restriction base="xs:string">
    <xs:enumeration value="NONE"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="mhz"><xs:restriction base="xs:string">
    <xs:pattern value="([0-9]+ MHz)?"/></xs:restriction></xs:simpleType>

  <xs:element name="SystemInformation"><xs:complexType><xs:sequence>
    <xs:element name="SystemEnvironment"><xs:complexType><xs:sequence>
      <xs:element name="RemoteMode" type="me:remoteMode"/>
      <xs:element name="ComputerName" type="xs:string"/>
      <xs:element name="OSName" type="xs:string"/>
      <xs:element name="OSVersion" type="xs:string"/>
      <xs:element name="OSVersion3" type="me:build"/>
      <xs:element name="ScreenResolution" type="xs:string"/>
      <xs:element name="MainCPU" type="xs:string"/>
      <xs:element name="CPUIDInfo" type="xs:string"/>
      <xs:element name="NumCPUCores" type="xs:unsignedInt"/>
      <xs:element name="CurrentCPUSpeed" type="me:mhz"/>
      <xs:element name="TotalMemory" type="me:memory"/>
      <xs:element name="BootROMVersion" type="xs:string"/>
      <xs:element name="SMCVersion" type="xs:string"/>
      <xs:element name="ModelIdentifier" type="xs:string"/>
      <xs:element name="SerialNumber" type="xs:string"/>
      <xs:element name="Display" minOccurs="0" maxOccurs="unbounded"><xs:complexType>
        <xs:sequence>
          <xs:element name="Device" type="xs:string"/>
          <xs:element name="Monitor" type="xs:string"/>
          <xs:element name="AccelerationLevel" type="me:yesNo"/>
        </xs:sequence>
        <xs:attribute name="DeviceID" type="xs:positiveInteger" use="required"/>
        <xs:attribute name="primary" type="me:flag" use="required"/>
      </xs:complexType></xs:element>
      <xs:element name="PowerScheme"><xs:complexType><xs:sequence>
        <xs:element name="Name" type="xs:string"/>
        <xs:element name="Description" type="xs:string"/>
      </xs:sequence></xs:complexType></xs:element>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>

  <xs:complexType name="devices"><xs:sequence>
    <xs:element name="Device" minOccurs="0" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="Name" type="xs:string"/>
      <xs:element name="DriverVersion" type="xs:string"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType>
  <xs:element name="DevicesInfo"><xs:complexType><xs:sequence>
    <xs:element name="AvailableDevices"><xs:complexType><xs:sequence>
      <xs:element name="VideoInputDevices" type="me:devices"/>
      <xs:element name="AudioInputDevices" type="me:devices"/>
      <xs:element name="AudioOutputDevices" type="me:devices"/>
    </xs:sequence></xs:complexType></xs:element>
    <xs:element name="ActiveDevices"><xs:complexType><xs:sequence>
      <xs:element name="VideoInputDevice" type="xs:string"/>
      <xs:element name="AudioInputDevice" type="xs:string"/>
      <xs:element name="AudioOutputDevice" type="xs:string"/>
    </xs:sequence></xs:complexType></xs:element>
    <xs:element name="VolumeSettings"><xs:complexType><xs:sequence>
      <xs:element name="MasterVolume" type="xs:long"/>
      <xs:element name="WaveVolume" type="xs:long"/>
      <xs:element name="MicVolume" type="xs:long"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>

  <xs:element name="ProgramInfo"><xs:complexType><xs:sequence>
    <xs:element name="ExeInfo"><xs:complexType><xs:sequence>
      <xs:element name="ExeName" type="xs:string"/>
      <xs:element name="ExeVersion" type="xs:string"/>
      <xs:element name="ExeDate" type="xs:string"/>
      <xs:element name="ExeCopyright" type="xs:string"/>
      <xs:element name="ExePath" type="xs:string"/>
    </xs:sequence></xs:complexType></xs:element>
    <xs:element name="MediaEngineInfo"><xs:complexType><xs:sequence>
      <xs:element name="Version" type="xs:string"/>
      <xs:element name="Build" type="xs:string"/>
      <xs:element name="ApplicationProfile" type="xs:string"/>
    </xs:sequence></xs:complexType></xs:element>
    <xs:element name="OpenGLInfo" minOccurs="0"><xs:complexType><xs:sequence>
      <xs:element name="OpenGLRenderer" type="xs:string" minOccurs="0"/>
      <xs:element name="OpenGLVendor" type="xs:string" minOccurs="0"/>
      <xs:element name="OpenGLVersion" type="xs:string" minOccurs="0"/>
      <xs:element name="OpenGLMaxTextureUnits" type="xs:unsignedInt"/>
      <xs:element name="OpenGLMaxTextureSize" type="xs:unsignedInt"/>
      <xs:element name="OpenGLMax3DTextureSize" type="xs:unsignedInt"/>
      <xs:element name="OpenGLMaxCubeMapTextureSize" type="xs:unsignedInt"/>
    </xs:sequence></xs:complexType></xs:element>
    <xs:element name="Frameworks"><xs:complexType><xs:sequence>
      <xs:element name="Framework" type="xs:string" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence></xs:complexType></xs:element>
    <xs:element name="DynamicLibraries"><xs:complexType><xs:sequence>
      <xs:element name="dylib" type="xs:string" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)";

// The text of the first element `name` of a report; "(none)" without one.
inline std::string ReportElement(const std::string& report, const std::string& name) {
    const std::regex pattern("<" + name + ">([^<]*)</" + name + ">");
    std::smatch match;
    return std::regex_search(report, match, pattern) ? match[1].str() : std::string("(none)");
}

// "valid", or what xmllint says of the report against the schema.
inline std::string ValidateReport(const std::string& report) {
    const zor::test::TempDir dir;
    const std::string schema = dir.Write("reports.xsd", kHardwareReportSchema);
    const std::string file = dir.Write("report.xml", report);
    const auto result =
        zor::test::RunTool("xmllint --noout --schema " + zor::test::ShellQuote(schema) + " " +
                           zor::test::ShellQuote(file) + " 2>&1");
    return result.status == 0 ? std::string("valid") : result.output;
}
