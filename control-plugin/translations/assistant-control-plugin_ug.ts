<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ug">
<context>
    <name>AssistantSettingWidget</name>
    <message>
        <source>AI Assistant boosts your productivity by executing voice commands, such as checking the weather, creating events, etc.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice Wakeup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OneShot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>中文-普通话</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in the Dock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hello, Xiaolan. What&apos;s the weather like in Beijing?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Say &quot;Hello, Xiaolan&quot; to wake up AI Assistant</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click here to test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click here to test again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Service exception</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It sounds good</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn down the input volume and try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn up the input volume and try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too many noises</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No sound recorded</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VoiceIatSettingWidget</name>
    <message>
        <source>Press the shortcuts (%1) or click &quot;Speech to Text&quot; in the context menu to convert your speech to text.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speech to Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>中文-普通话</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>English</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VoiceTTSSettingWidget</name>
    <message>
        <source>Press the shortcuts (%1) or click &quot;Text to Speech&quot; in the context menu to read the selected text out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text to Speech</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Speech Widget</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice Gender</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Female</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Male</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Children</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TextTranslateSettingWidget</name>
    <message>
        <source>Press the shortcuts (%1) or click &quot;Translation&quot; in the context menu to translate the selected text.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Translation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CN-EN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EN-CN</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TesselAIAssitantControlPlugin</name>
    <message>
        <source>Assistive Tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Desktop AI Assistant</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speech to Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text to Speech</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Translation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice Wakeup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in the Dock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Speech Widget</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voice Gender</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ThirdListWidget</name>
    <message>
        <source>Desktop AI Assistant</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speech to Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text to Speech</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Translation</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KeyLabel</name>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ShortcutItem</name>
    <message>
        <source>Enter a new shortcut</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
