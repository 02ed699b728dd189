#pragma once
// The keys of a window record, in order: X(member, "name", "alias"...).
// The reader and the build-time code writer both walk this one list.

#define TAMVO_WINDOW_SETTINGS_FIELDS(X)                                                             \
  X(label, "label")                                                                               \
  X(create, "create")                                                                             \
  X(url, "url")                                                                                   \
  X(user_agent, "userAgent", "user-agent")                                                        \
  X(drag_drop_enabled, "dragDropEnabled", "drag-drop-enabled")                                    \
  X(center, "center")                                                                             \
  X(x, "x")                                                                                       \
  X(y, "y")                                                                                       \
  X(width, "width")                                                                               \
  X(height, "height")                                                                             \
  X(min_width, "minWidth", "min-width")                                                           \
  X(min_height, "minHeight", "min-height")                                                        \
  X(max_width, "maxWidth", "max-width")                                                           \
  X(max_height, "maxHeight", "max-height")                                                        \
  X(prevent_overflow, "preventOverflow", "prevent-overflow")                                      \
  X(resizable, "resizable")                                                                       \
  X(maximizable, "maximizable")                                                                   \
  X(minimizable, "minimizable")                                                                   \
  X(closable, "closable")                                                                         \
  X(title, "title")                                                                               \
  X(fullscreen, "fullscreen")                                                                     \
  X(focus, "focus")                                                                               \
  X(focusable, "focusable")                                                                       \
  X(transparent, "transparent")                                                                   \
  X(maximized, "maximized")                                                                       \
  X(visible, "visible")                                                                           \
  X(decorations, "decorations")                                                                   \
  X(always_on_bottom, "alwaysOnBottom", "always-on-bottom")                                       \
  X(always_on_top, "alwaysOnTop", "always-on-top")                                                \
  X(visible_on_all_workspaces, "visibleOnAllWorkspaces", "visible-on-all-workspaces")             \
  X(content_protected, "contentProtected", "content-protected")                                   \
  X(skip_taskbar, "skipTaskbar", "skip-taskbar")                                                  \
  X(window_classname, "windowClassname")                                                          \
  X(no_redirection_bitmap, "noRedirectionBitmap", "no-redirection-bitmap")                        \
  X(theme, "theme")                                                                               \
  X(title_bar_style, "titleBarStyle", "title-bar-style")                                          \
  X(traffic_light_position, "trafficLightPosition", "traffic-light-position")                     \
  X(hidden_title, "hiddenTitle", "hidden-title")                                                  \
  X(accept_first_mouse, "acceptFirstMouse", "accept-first-mouse")                                 \
  X(tabbing_identifier, "tabbingIdentifier", "tabbing-identifier")                                \
  X(additional_browser_args, "additionalBrowserArgs", "additional-browser-args")                  \
  X(shadow, "shadow")                                                                             \
  X(window_effects, "windowEffects", "window-effects")                                            \
  X(incognito, "incognito")                                                                       \
  X(parent, "parent")                                                                             \
  X(proxy_url, "proxyUrl", "proxy-url")                                                           \
  X(zoom_hotkeys_enabled, "zoomHotkeysEnabled", "zoom-hotkeys-enabled")                           \
  X(browser_extensions_enabled, "browserExtensionsEnabled", "browser-extensions-enabled")         \
  X(use_https_scheme, "useHttpsScheme", "use-https-scheme")                                       \
  X(devtools, "devtools")                                                                         \
  X(background_color, "backgroundColor", "background-color")                                      \
  X(background_throttling, "backgroundThrottling", "background-throttling")                       \
  X(javascript_disabled, "javascriptDisabled", "javascript-disabled")                             \
  X(allow_link_preview, "allowLinkPreview", "allow-link-preview")                                 \
  X(disable_input_accessory_view, "disableInputAccessoryView", "disable-input-accessory-view",    \
    "disable_input_accessory_view")                                                               \
  X(data_directory, "dataDirectory", "data-directory")                                            \
  X(data_store_identifier, "dataStoreIdentifier", "data-store-identifier")                        \
  X(scroll_bar_style, "scrollBarStyle", "scroll-bar-style")                                       \
  X(limit_navigations_to_app_bound_domains, "limitNavigationsToAppBoundDomains",                  \
    "limit-navigations-to-app-bound-domains")                                                     \
  X(activity_name, "activityName", "activity-name")                                               \
  X(created_by_activity_name, "createdByActivityName", "created-by-activity-name")                \
  X(requested_by_scene_identifier, "requestedBySceneIdentifier", "requested-by-scene-identifier") \
  X(general_autofill_enabled, "generalAutofillEnabled", "general-autofill-enabled")
