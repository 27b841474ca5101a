<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>TranslationWidget</name>
    <message>
        <source>Translating...</source>
        <translation>正在翻译...</translation>
    </message>
    <message>
        <source>No network connection</source>
        <translation>网络未连接</translation>
    </message>
    <message>
        <source>No more than 1024 characters please</source>
        <translation>请不要超过1024个字符</translation>
    </message>
    <message>
        <source>Translation failed</source>
        <translation>翻译失败</translation>
    </message>
    <message>
        <source>CN-EN</source>
        <translation>中-英</translation>
    </message>
    <message>
        <source>EN-CN</source>
        <translation>英-中</translation>
    </message>
</context>
</TS>
