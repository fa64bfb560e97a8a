"""What the loader and the driver chose for a suite's runs rather than
apiduel, as the summary's warnings: the Vulkan layers active in the runs
(apiduel enables none: implicit ones the loader enabled from their
manifests, explicit ones an environment variable asked for) and a scene
whose two APIs drew its shadow map into different depth formats.

Each run's file names its shadow map's format in its API's own words;
OPENGL_AS_VULKAN says which Vulkan format an OpenGL one is."""

# OpenGL's sized depth formats by the Vulkan format of the same bits.
# DEPTH_COMPONENT32 (a 32-bit normalised depth, which older files name) has
# no Vulkan counterpart.
OPENGL_AS_VULKAN = {
    "DEPTH24_STENCIL8": "D24UnormS8Uint",
    "DEPTH_COMPONENT32F": "D32Sfloat",
    "DEPTH_COMPONENT16": "D16Unorm",
    "DEPTH_COMPONENT24": "X8D24UnormPack32",
    "DEPTH32F_STENCIL8": "D32SfloatS8Uint",
}


def _layers(document):
    """A run's active Vulkan layers as (name, implicit) pairs; None for a
    file that does not record them (OpenGL runs, older files)."""
    layers = document.get("vulkan_layers") if isinstance(document, dict) else None
    if not isinstance(layers, list):
        return None
    return [(layer.get("name"), bool(layer.get("implicit"))) for layer in layers
            if isinstance(layer, dict) and isinstance(layer.get("name"), str)]


def layer_warning(result_list):
    """One warning naming each Vulkan layer that was active in the runs,
    implicit or explicit, and the runs it was active in: "every Vulkan run"
    when it was in all that recorded their layers. None without any."""
    recorded = [(r.id, layers) for r in result_list for layers in [_layers(r.json)] if layers is not None]
    seen = {}
    for run_id, layers in recorded:
        for layer in layers:
            seen.setdefault(layer, []).append(run_id)
    if not seen:
        return None
    # Implicit layers first: nobody asked for them.
    clauses = []
    for (name, implicit), runs in sorted(seen.items(), key=lambda item: (not item[0][1], item[0][0])):
        where = ("every Vulkan run (%d)" % len(runs) if len(runs) == len(recorded) and len(runs) > 1
                 else ", ".join(runs))
        clauses.append("%s (%s) in %s" % (name, "implicit" if implicit else "explicit", where))
    return ("Vulkan layers: %s. apiduel enables no layer: the loader enabled the implicit ones unasked, from their "
            "implicit_layer.d manifests (overlays, recorders, device selectors), and an environment variable asked "
            "for the explicit ones (VK_INSTANCE_LAYERS). A layer sits between apiduel and the driver and may add "
            "work to each call; Mesa's device selector only takes part in choosing the device. Each run file names "
            "the layers' libraries (vulkan_layers); a layer's manifest names the variable that disables it "
            "(NODEVICE_SELECT=1 for the device selector)." % "; ".join(clauses))


def _depth_format(document):
    shadow = document.get("shadow_map") if isinstance(document, dict) else None
    value = shadow.get("depth_format") if isinstance(shadow, dict) else None
    return value if isinstance(value, str) else None


def depth_format_warnings(result_list):
    """A warning for each scene whose OpenGL and Vulkan runs recorded shadow
    map formats that are not the same format."""
    warnings = []
    scenes = {}
    for r in result_list:
        recorded = _depth_format(r.json)
        if recorded is not None:
            scenes.setdefault((r.test.number, r.test.scene), {}).setdefault(r.test.api, {}).setdefault(
                recorded, []).append(r.id)
    for (number, scene), by_api in sorted(scenes.items()):
        if "gl" not in by_api or "vk" not in by_api:
            continue
        opengl = {OPENGL_AS_VULKAN.get(name, name) for name in by_api["gl"]}
        if opengl == set(by_api["vk"]):
            continue

        def listed(api, label):
            return ", ".join("%s's %s%s (%s)" % (label, name, " = %s" % OPENGL_AS_VULKAN[name]
                                                 if api == "gl" and name in OPENGL_AS_VULKAN else "", ", ".join(runs))
                             for name, runs in sorted(by_api[api].items()))
        warnings.append("Different depth formats: %d %s drew its shadow map into %s and %s. Each API writes and "
                        "samples its own format, so their frame times compare the formats too: Vulkan takes "
                        "D24UnormS8Uint where the device has it (and says which it took otherwise), OpenGL takes "
                        "DEPTH24_STENCIL8 (older files: DEPTH_COMPONENT32)." % (
                            number, scene, listed("vk", "Vulkan"), listed("gl", "OpenGL")))
    return warnings


def warnings(result_list):
    """The summary's warnings about what the loader and the driver chose."""
    layers = layer_warning(result_list)
    return ([layers] if layers else []) + depth_format_warnings(result_list)
