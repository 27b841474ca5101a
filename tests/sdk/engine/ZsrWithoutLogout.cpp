// A speech library with every wake-up function but QVPLogout: what the
// wake-up binding must refuse to load.
extern "C" {

__attribute__((visibility("default"))) int QVPLogin(const char*, const char*, const char*)
{
    return 0;
}
__attribute__((visibility("default"))) const char* QWKXSessionBegin(const char*, const char*, int* errorCode)
{
    *errorCode = 0;
    return "partial";
}
__attribute__((visibility("default"))) int QWKXRegisterNotify(const char*, void*, void*)
{
    return 0;
}
__attribute__((visibility("default"))) int QWKXAudioWrite(const char*, const void*, unsigned int, int)
{
    return 0;
}
__attribute__((visibility("default"))) int QWKXSessionEnd(const char*, const char*)
{
    return 0;
}
}
