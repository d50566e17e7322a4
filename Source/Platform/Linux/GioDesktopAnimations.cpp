/*
 * Answers whether the desktop wants animations. An override wins while one is set; otherwise the
 * GNOME interface setting is read afresh on each call, and a missing settings source, schema or
 * key counts as true.
 */
#include "Source/Platform/DesktopAnimations.h"

#include <gio/gio.h>

namespace tavelin::platform
{
namespace
{
std::optional<bool> overridden;

bool readSetting()
{
    // g_settings_new aborts the process for a schema that is not installed: look it up first
    auto* source = g_settings_schema_source_get_default();
    if (source == nullptr)
        return true;
    auto* schema = g_settings_schema_source_lookup (source, "org.gnome.desktop.interface", TRUE);
    if (schema == nullptr)
        return true;
    bool enabled = true;
    if (g_settings_schema_has_key (schema, "enable-animations"))
    {
        // The settings object keeps its own reference to the schema, so the two are released
        // separately.
        auto* settings = g_settings_new_full (schema, nullptr, nullptr);
        enabled = g_settings_get_boolean (settings, "enable-animations") != FALSE;
        g_object_unref (settings);
    }
    g_settings_schema_unref (schema);
    return enabled;
}
} // namespace

bool desktopAnimationsEnabled()
{
    return overridden.has_value() ? *overridden : readSetting();
}

void overrideDesktopAnimations (std::optional<bool> enabled)
{
    overridden = enabled;
}

} // namespace tavelin::platform
