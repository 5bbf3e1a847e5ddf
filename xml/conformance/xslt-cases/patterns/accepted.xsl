<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <!-- Patterns of the pattern grammar: the child and attribute axes, /, //, id() and key() of literals,
       unions, and predicates of any expression. Each pattern in a mode of its own. -->
  <xsl:output method="text"/>
  <xsl:key name="k" match="k" use="."/>
  <xsl:template match="/"><xsl:apply-templates select="/|//node()|//@*" mode="m0"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m1"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m2"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m3"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m4"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m5"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m6"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m7"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m8"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m9"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m10"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m11"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m12"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m13"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m14"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m15"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m16"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m17"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m18"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m19"/>&#10;<xsl:apply-templates select="/|//node()|//@*" mode="m20"/>&#10;</xsl:template>
  <xsl:template match="child::a" mode="m0">0:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m0" priority="-9"/>
  <xsl:template match="attribute::b" mode="m1">1:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m1" priority="-9"/>
  <xsl:template match="@*" mode="m2">2:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m2" priority="-9"/>
  <xsl:template match="node()" mode="m3">3:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m3" priority="-9"/>
  <xsl:template match="text()" mode="m4">4:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m4" priority="-9"/>
  <xsl:template match="processing-instruction('x')" mode="m5">5:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m5" priority="-9"/>
  <xsl:template match="id('i1')" mode="m6">6:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m6" priority="-9"/>
  <xsl:template match="key('k','v')" mode="m7">7:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m7" priority="-9"/>
  <xsl:template match="a//a" mode="m8">8:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m8" priority="-9"/>
  <xsl:template match="//a" mode="m9">9:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m9" priority="-9"/>
  <xsl:template match="/" mode="m10">10:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m10" priority="-9"/>
  <xsl:template match="a|k" mode="m11">11:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m11" priority="-9"/>
  <xsl:template match="a[@b = 1][1]" mode="m12">12:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m12" priority="-9"/>
  <xsl:template match="id('i1')/f" mode="m13">13:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m13" priority="-9"/>
  <xsl:template match="id('i1')//f" mode="m14">14:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m14" priority="-9"/>
  <xsl:template match="c/a" mode="m15">15:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m15" priority="-9"/>
  <xsl:template match="/doc/k" mode="m16">16:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m16" priority="-9"/>
  <xsl:template match="*[last()]" mode="m17">17:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m17" priority="-9"/>
  <xsl:template match="comment()" mode="m18">18:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m18" priority="-9"/>
  <xsl:template match="doc/a[count(descendant::a) = 1]" mode="m19">19:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m19" priority="-9"/>
  <xsl:template match="@*[. = 1]|/" mode="m20">20:<xsl:value-of select="name()"/>;</xsl:template>
  <xsl:template match="node()|@*|/" mode="m20" priority="-9"/>
</xsl:stylesheet>
