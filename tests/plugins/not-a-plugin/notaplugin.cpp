// A shared library in the plugin folder that is no Qt plugin at all.
extern "C" int not_a_plugin_answer()
{
    return 42;
}
