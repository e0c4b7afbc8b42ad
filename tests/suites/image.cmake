# The release's container image, hello-<version>-oci.tar
# (checks/test_image.py): read by skopeo, each platform's layer against the
# program and papers of its target's .tar.gz, its digests kept by a copy,
# its licences against the bill's of what it holds, and each platform run by podman: this machine's natively, every other
# under its static qemu, mounted as the entrypoint. The test finds what
# runs each platform from the records; this file only tells what is
# missing, and registers a test of each platform by its name in pytest.

if(HELLO_RELEASE)
    # Each Linux target's platforms; and the records that run on this
    # machine, whose platforms run natively.
    set(image_platforms "")
    foreach(name IN LISTS targets)
        hello_target_get(${name} system oci machines qemu)
        if(NOT system STREQUAL "Linux" OR NOT oci)
            continue()
        endif()
        foreach(platform IN LISTS oci)
            list(APPEND image_platforms ${platform})
            set(image_native_${platform} "")
            if(CMAKE_HOST_SYSTEM_PROCESSOR IN_LIST machines)
                set(image_native_${platform} ON)
            endif()
            set(image_qemu_${platform} ${qemu})
        endforeach()
    endforeach()
    list(TRANSFORM image_platforms REPLACE "/" "-" OUTPUT_VARIABLE image_names)
    list(TRANSFORM image_names PREPEND release.image.run.)

    # The licences are read from the archive's JSON, against the bill:
    # no skopeo.
    hello_check(release.image.licences test_image.py::test_licences)

    find_program(HELLO_SKOPEO skopeo)
    if(NOT HELLO_SKOPEO)
        hello_missing("the checks of the container image read it with skopeo" INSTALL skopeo
                      TESTS release.image.layout release.image.digests)
    else()
        hello_check(release.image.layout test_image.py::test_layout)
        hello_check(release.image.digests test_image.py::test_digests)
    endif()

    # podman runs each platform; every platform but this machine's under
    # qemu-user-static's emulator, which is also the probe of whether podman
    # can run a container here at all.
    find_program(HELLO_PODMAN podman)
    find_program(HELLO_RUNC runc PATHS /usr/sbin /sbin)
    set(probe "")
    foreach(platform IN LISTS image_platforms)
        set(qemu ${image_qemu_${platform}})
        find_program(HELLO_QEMU_${qemu}_STATIC qemu-${qemu}-static)
        if(NOT probe AND NOT image_native_${platform} AND HELLO_QEMU_${qemu}_STATIC)
            set(probe ${HELLO_QEMU_${qemu}_STATIC})
        endif()
    endforeach()
    if(NOT HELLO_PODMAN OR NOT HELLO_RUNC)
        hello_missing("the container image runs under podman, with runc" INSTALL podman runc
                      TESTS ${image_names})
    elseif(NOT probe)
        hello_missing("the container image's other platforms run under the static qemu"
                      INSTALL qemu-user-static TESTS ${image_names})
    else()
        foreach(platform IN LISTS image_platforms)
            string(REPLACE "/" "-" slug ${platform})
            if(NOT image_native_${platform} AND NOT HELLO_QEMU_${image_qemu_${platform}}_STATIC)
                hello_missing("the container image for ${platform} runs under "
                              "qemu-${image_qemu_${platform}}-static" INSTALL qemu-user-static
                              TESTS release.image.run.${slug})
                continue()
            endif()
            # pytest names each platform's case as the test's name does.
            hello_check(release.image.run.${slug} "test_image.py::test_run[${slug}]")
        endforeach()
    endif()
    # skopeo keeps a cache, and podman runs rootless, for a user who is not root.
    set_tests_properties(release.image.layout release.image.digests ${image_names}
                         PROPERTIES LABELS user)
endif()
