// Copyright (c) Kurmo Rivex developers.
//
// Cairo and Pango (with the GLib functions the charts use), loaded by the
// first chart instead of at every start: they pull in some forty
// libraries. The charts call them through fn_x_Cairo(); m_sError tells why
// they cannot be (then every member may be null).
//
// Thread-safety: as fn_x_LoadLibrary (foundation/SharedLibrary.h).
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include "foundation/SharedLibrary.h"

#define KRVX_CAIRO_FUNCTIONS(X) \
    X(cairo_arc) \
    X(cairo_arc_negative) \
    X(cairo_clip) \
    X(cairo_close_path) \
    X(cairo_create) \
    X(cairo_destroy) \
    X(cairo_fill) \
    X(cairo_fill_preserve) \
    X(cairo_font_options_create) \
    X(cairo_font_options_destroy) \
    X(cairo_font_options_set_antialias) \
    X(cairo_font_options_set_hint_metrics) \
    X(cairo_font_options_set_hint_style) \
    X(cairo_format_stride_for_width) \
    X(cairo_get_source) \
    X(cairo_image_surface_create) \
    X(cairo_image_surface_create_for_data) \
    X(cairo_image_surface_get_data) \
    X(cairo_image_surface_get_height) \
    X(cairo_image_surface_get_stride) \
    X(cairo_image_surface_get_width) \
    X(cairo_line_to) \
    X(cairo_move_to) \
    X(cairo_new_path) \
    X(cairo_pattern_set_extend) \
    X(cairo_pattern_set_filter) \
    X(cairo_rectangle) \
    X(cairo_restore) \
    X(cairo_save) \
    X(cairo_scale) \
    X(cairo_set_antialias) \
    X(cairo_set_line_cap) \
    X(cairo_set_line_join) \
    X(cairo_set_line_width) \
    X(cairo_set_source_rgb) \
    X(cairo_set_source_surface) \
    X(cairo_status) \
    X(cairo_status_to_string) \
    X(cairo_stroke) \
    X(cairo_surface_destroy) \
    X(cairo_surface_flush) \
    X(cairo_surface_mark_dirty) \
    X(cairo_surface_status) \
    X(cairo_translate) \
    X(g_free) \
    X(g_object_unref) \
    X(g_utf8_make_valid) \
    X(g_utf8_offset_to_pointer) \
    X(g_utf8_strlen) \
    X(pango_cairo_context_set_font_options) \
    X(pango_cairo_context_set_resolution) \
    X(pango_cairo_font_map_get_default) \
    X(pango_cairo_show_layout) \
    X(pango_context_get_metrics) \
    X(pango_font_description_free) \
    X(pango_font_description_new) \
    X(pango_font_description_set_absolute_size) \
    X(pango_font_description_set_family) \
    X(pango_font_description_set_weight) \
    X(pango_font_map_create_context) \
    X(pango_font_metrics_get_ascent) \
    X(pango_font_metrics_get_descent) \
    X(pango_font_metrics_unref) \
    X(pango_layout_get_pixel_extents) \
    X(pango_layout_new) \
    X(pango_layout_set_font_description) \
    X(pango_layout_set_single_paragraph_mode) \
    X(pango_layout_set_text)
KRVX_LIBRARY_TABLE(CCairoLibrary, KRVX_CAIRO_FUNCTIONS)

const CCairoLibrary& fn_x_Cairo();
