<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name></name>
    <message id="Application_Title">
        <source>Orvo</source>
        <translation>Orvo</translation>
    </message>
    <message id="WarningDialog_OK_Button_Text">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="WarningDialog_Feedback_Button_Text">
        <source>Send Feedback</source>
        <translation>Feedback senden</translation>
    </message>
    <message id="DialView_Settings_Button">
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message id="Warning_Caption_Text">
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
