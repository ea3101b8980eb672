<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="eo">
<context>
    <name>quern::ui::MainWindow</name>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Eliri</translation>
    </message>
</context>
</TS>
