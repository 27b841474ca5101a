<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>Desktop AI Assistant</source>
        <translation>桌面智能助手</translation>
    </message>
</context>
<context>
    <name>BottomWidget</name>
    <message>
        <source>Speak or input text here</source>
        <translation>请说话或在此输入文字</translation>
    </message>
</context>
<context>
    <name>ChatDisplayWidget</name>
    <message>
        <source>What can I help you with?</source>
        <translation>有什么可以帮您？</translation>
    </message>
    <message>
        <source>Speak or input text to start</source>
        <translation>说话或输入文字即可开始</translation>
    </message>
    <message>
        <source>You can talk to me like these:</source>
        <translation>您可以这样对我说：</translation>
    </message>
</context>
<context>
    <name>LicenseWidget</name>
    <message>
        <source>Cancel</source>
        <comment>button</comment>
        <translation>取消</translation>
    </message>
    <message>
        <source>OK</source>
        <comment>button</comment>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>VoiceIatWidget</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Network unavailable</source>
        <translation>网络不可用</translation>
    </message>
    <message>
        <source>Low input volume</source>
        <translation>输入音量过低</translation>
    </message>
    <message>
        <source>Speak now</source>
        <translation>请开始说话</translation>
    </message>
</context>
</TS>
