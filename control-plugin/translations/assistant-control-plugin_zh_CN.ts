<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AssistantSettingWidget</name>
    <message>
        <source>AI Assistant boosts your productivity by executing voice commands, such as checking the weather, creating events, etc.</source>
        <translation>桌面智能助手可通过语音命令，帮您处理各项事务，如查看天气，新建日程等。</translation>
    </message>
    <message>
        <source>Voice Wakeup</source>
        <translation>语音唤醒</translation>
    </message>
    <message>
        <source>OneShot</source>
        <translation>连续对话</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>中文-普通话</source>
        <translation>中文-普通话</translation>
    </message>
    <message>
        <source>Show in the Dock</source>
        <translation>在任务栏中显示</translation>
    </message>
    <message>
        <source>Hello, Xiaolan. What&apos;s the weather like in Beijing?</source>
        <translation>你好，小岚！北京天气怎样？</translation>
    </message>
    <message>
        <source>Say &quot;Hello, Xiaolan&quot; to wake up AI Assistant</source>
        <translation>&quot;你好，小岚&quot;可唤起语音助手</translation>
    </message>
    <message>
        <source>Voice Test</source>
        <translation>语音检测</translation>
    </message>
    <message>
        <source>Click here to test</source>
        <translation>点击开始检测</translation>
    </message>
    <message>
        <source>Click here to test again</source>
        <translation>再次检测</translation>
    </message>
    <message>
        <source>Network unavailable</source>
        <translation>网络不可用</translation>
    </message>
    <message>
        <source>Service exception</source>
        <translation>服务异常</translation>
    </message>
    <message>
        <source>It sounds good</source>
        <translation>当前收音正常</translation>
    </message>
    <message>
        <source>Turn down the input volume and try again</source>
        <translation>音量过大，建议调整音量</translation>
    </message>
    <message>
        <source>Turn up the input volume and try again</source>
        <translation>音量过小，建议调整音量</translation>
    </message>
    <message>
        <source>Too many noises</source>
        <translation>背景噪音过大</translation>
    </message>
    <message>
        <source>No sound recorded</source>
        <translation>未检测到声音</translation>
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
        <translation>语音听写</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>中文-普通话</source>
        <translation>中文-普通话</translation>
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
        <translation>语音朗读</translation>
    </message>
    <message>
        <source>Show Speech Widget</source>
        <translation>朗读控件显示</translation>
    </message>
    <message>
        <source>Voice Gender</source>
        <translation>音源</translation>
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
        <translation>文本翻译</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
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
        <translation>辅助功能</translation>
    </message>
    <message>
        <source>Desktop AI Assistant</source>
        <translation>桌面智能助手</translation>
    </message>
    <message>
        <source>Speech to Text</source>
        <translation>语音听写</translation>
    </message>
    <message>
        <source>Text to Speech</source>
        <translation>语音朗读</translation>
    </message>
    <message>
        <source>Translation</source>
        <translation>文本翻译</translation>
    </message>
    <message>
        <source>Voice Wakeup</source>
        <translation>语音唤醒</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Show in the Dock</source>
        <translation>在任务栏中显示</translation>
    </message>
    <message>
        <source>Voice Test</source>
        <translation>语音检测</translation>
    </message>
    <message>
        <source>Show Speech Widget</source>
        <translation>朗读控件显示</translation>
    </message>
    <message>
        <source>Voice Gender</source>
        <translation>音源</translation>
    </message>
</context>
<context>
    <name>ThirdListWidget</name>
    <message>
        <source>Desktop AI Assistant</source>
        <translation>桌面智能助手</translation>
    </message>
    <message>
        <source>Speech to Text</source>
        <translation>语音听写</translation>
    </message>
    <message>
        <source>Text to Speech</source>
        <translation>语音朗读</translation>
    </message>
    <message>
        <source>Translation</source>
        <translation>文本翻译</translation>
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
