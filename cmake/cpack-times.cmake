# Read by cpack before it makes a package: the archive's times are the
# release's (CPack takes them from SOURCE_DATE_EPOCH), in UTC, so that
# the ZIP holds the same bytes whoever makes it, when and where.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_VASWALK_SOURCE_DATE_EPOCH})
set(ENV{TZ} UTC0)
