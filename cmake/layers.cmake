# The folders of the tree, bottom to top, and the folders each one may use.
# tv_library checks its DEPS against this table, and check_layers.cmake fails
# the build on an include of a folder that is not in the row.
set(TV_LAYER_FOLDERS util structure lifecycle network params netfile contacts calc output topology psg paths compare trjplots cli zendok)

set(TV_USES_util "")
set(TV_USES_structure util)
set(TV_USES_lifecycle util)
set(TV_USES_network util)
set(TV_USES_params util structure lifecycle)
set(TV_USES_netfile util network structure lifecycle)
set(TV_USES_contacts util network params structure)
set(TV_USES_calc util network params netfile contacts structure lifecycle)
set(TV_USES_output util network lifecycle)
set(TV_USES_topology util network)
set(TV_USES_psg util network netfile output lifecycle)
set(TV_USES_paths util network netfile output psg lifecycle)
set(TV_USES_compare util network netfile contacts output psg topology lifecycle)
set(TV_USES_trjplots util network netfile output lifecycle)
set(TV_USES_cli util structure lifecycle network params netfile contacts calc output topology psg paths compare trjplots)
set(TV_USES_zendok util network params contacts structure lifecycle)
